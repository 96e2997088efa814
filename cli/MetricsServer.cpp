#include "cli/MetricsServer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
    int fd = -1;
    Clock::time_point deadline;
    std::string in;
    std::string out;  // the answer, once the request is read
    std::size_t sent = 0;
};

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

const char* reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Service Unavailable";
    }
}

std::string answer(int status, const std::string& body) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\n";
    head += status == 200 ? "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
                          : "Content-Type: text/plain; charset=utf-8\r\n";
    if (status == 405) head += "Allow: GET\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return head + body;
}

bool isToken(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c <= ' ' || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
    return true;
}

}  // namespace

int metricsRequestStatus(const std::string& request, bool complete) {
    if (!complete) return 400;
    const std::size_t lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos) return 400;
    const std::string method = line.substr(0, first);
    const std::string target = line.substr(first + 1, second - first - 1);
    const std::string version = line.substr(second + 1);
    if (!isToken(method) || target.empty() || target.front() != '/' || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return 400;
    // Each header "Name: value"; a body (a length above 0, a chunked one) is refused.
    std::size_t at = lineEnd + 2;
    while (at < request.size()) {
        const std::size_t end = request.find("\r\n", at);
        if (end == std::string::npos || end == at) break;
        const std::string header = request.substr(at, end - at);
        const std::size_t colon = header.find(':');
        if (colon == std::string::npos || !isToken(header.substr(0, colon))) return 400;
        const std::string name = lower(header.substr(0, colon));
        std::string value = header.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        if (name == "transfer-encoding") return 400;
        if (name == "content-length" && value.find_first_not_of('0') != std::string::npos) return 400;
        at = end + 2;
    }
    if (method != "GET") return 405;
    if (target != "/metrics") return 404;
    return 200;
}

std::optional<std::string> MetricsServer::start(const ListenAddress& listen) {
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* four = reinterpret_cast<sockaddr_in*>(&address);
    auto* six = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, listen.address.c_str(), &four->sin_addr) == 1) {
        four->sin_family = AF_INET;
        four->sin_port = htons(listen.port);
        length = sizeof *four;
    } else if (::inet_pton(AF_INET6, listen.address.c_str(), &six->sin6_addr) == 1) {
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(listen.port);
        length = sizeof *six;
    } else {
        return "'" + listen.address + "' is not an address";
    }
    const std::string where = listen.address + ":" + std::to_string(listen.port);
    listener_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return "cannot listen on " + where + ": " + std::strerror(errno);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0) {
        const std::string why = std::strerror(errno);
        ::close(listener_);
        listener_ = -1;
        return "cannot listen on " + where + ": " + why;
    }
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.ss_family == AF_INET ? four->sin_port : six->sin6_port);
    if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(listener_);
        listener_ = -1;
        return std::string("cannot listen: ") + std::strerror(errno);
    }
    thread_ = std::thread([this] { serve(); });
    return std::nullopt;
}

void MetricsServer::stop() {
    if (!thread_.joinable()) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &byte, 1);
    thread_.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    listener_ = stopPipe_[0] = stopPipe_[1] = -1;
}

void MetricsServer::publish(std::string text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    text_ = std::move(text);
}

std::string MetricsServer::page() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

void MetricsServer::serve() {
    std::vector<Connection> connections;
    struct Closer {
        std::vector<Connection>& open;
        ~Closer() {
            for (const Connection& c : open) ::close(c.fd);
        }
    } closer{connections};
    const auto respond = [&](Connection& c, int status) {
        c.out = answer(status, status == 200 ? page() : std::string(reasonOf(status)) + "\n");
        ::shutdown(c.fd, SHUT_RD);
    };
    for (;;) {
        std::vector<pollfd> fds{{stopPipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        int wait = -1;
        const Clock::time_point now = Clock::now();
        for (const Connection& c : connections) {
            fds.push_back({c.fd, short(c.out.empty() ? POLLIN : POLLOUT), 0});
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count();
            const int ms = left < 0 ? 0 : int(left) + 1;
            wait = wait < 0 ? ms : std::min(wait, ms);
        }
        if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) return;
        if (fds[0].revents) return;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            const short events = fds[i + 2].revents;
            if (c.out.empty() && (events & (POLLIN | POLLHUP | POLLERR))) {
                char buffer[4096];
                const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    if (n == 0 || (errno != EAGAIN && errno != EINTR)) c.deadline = {};  // gone: closed below
                    continue;
                }
                c.in.append(buffer, std::size_t(n));
                const std::size_t end = c.in.find("\r\n\r\n");
                if (end != std::string::npos) respond(c, metricsRequestStatus(c.in.substr(0, end + 2), end + 4 <= kMaxRequestBytes));
                else if (c.in.size() > kMaxRequestBytes) respond(c, 400);
            } else if (!c.out.empty() && (events & (POLLOUT | POLLHUP | POLLERR))) {
                const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
                if (n > 0) c.sent += std::size_t(n);
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || c.sent == c.out.size()) c.deadline = {};
            }
        }
        // A connection that is done, gone or past its deadline is closed.
        const Clock::time_point after = Clock::now();
        std::erase_if(connections, [&](const Connection& c) {
            if (c.deadline > after) return false;
            ::close(c.fd);
            return true;
        });
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) continue;
            if (connections.size() >= kMaxConnections) {
                const std::string busy = answer(503, "busy\n");
                [[maybe_unused]] const ssize_t n = ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
                ::close(fd);
                continue;
            }
            connections.push_back({fd, after + std::chrono::milliseconds(kReadDeadlineMs), {}, {}, 0});
        }
    }
}

}  // namespace cli
