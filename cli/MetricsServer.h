// The watch's metrics page: a small HTTP/1.1 server of its own on one thread.
// It answers "GET /metrics" with the text last published and closes the
// connection; any other request is refused (405 another method, 404 another
// path, 400 a body, a malformed or over-long request) and closed. A request
// must be whole within kReadDeadlineMs of its connection, and at most
// kMaxConnections are open at once (one more is closed at once with 503).
//
//   MetricsServer server;
//   if (auto why = server.start(listen)) fail(*why);
//   server.publish(text);          // any thread
//   server.stop();                 // also by the destructor
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/WatchPlan.h"

namespace cli {

class MetricsServer {
public:
    static constexpr int kReadDeadlineMs = 5000;
    static constexpr std::size_t kMaxConnections = 16;
    static constexpr std::size_t kMaxRequestBytes = 8192;

    MetricsServer() = default;
    ~MetricsServer() { stop(); }
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds, listens and starts serving; the reason when it could not.
    std::optional<std::string> start(const ListenAddress& listen);
    void stop();
    // The port bound (the kernel's pick for port 0).
    std::uint16_t port() const { return port_; }

    void publish(std::string text);

private:
    void serve();
    std::string page();

    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string text_;
};

// The answer to one request (its bytes up to the blank line after its
// headers, or all that came when it is over-long or malformed): the status
// line's code. 200 only for a plain GET of /metrics.
int metricsRequestStatus(const std::string& request, bool complete);

}  // namespace cli
