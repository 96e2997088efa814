// What the lab's own programs (the probe tool the lab tests start, and the lab
// benchmark) share: one run of the real engine with the real capture on its
// own thread, and a second capture that watches a lab adapter beside it.
//
//   labsupport::EngineRun run(labsupport::traceRequest("198.18.4.100", 80, 30, 3, 1));
//   run.thread.start();
//   if (!run.waitForEnd(120000)) ...hung...
//   for (const GUITraceEvent& e : run.takeEvents()) ...
//
// Runs in a lab namespace as root; nothing here builds or touches the lab.
#pragma once

#include <pcap/pcap.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Queue.h"
#include "trace/GUITraceEvent.h"
#include "trace/GUITraceOutput.h"
#include "trace/TCPTraceThread.h"
#include "trace/TraceRequest.h"

namespace labsupport {

// One destination port, TTLs from firstTtl, 1000 ms per probe.
TraceRequest traceRequest(std::string host, std::uint32_t port, std::uint32_t hops, std::uint32_t probes,
                          std::uint32_t firstTtl);

// The thread reports into the run's own sink and queue. Members end in reverse
// order (thread, sink, queue), so a run may only be destroyed once its thread has
// ended; one that hangs must be leaked whole, queue included, never freed under it.
struct EngineRun {
    explicit EngineRun(const TraceRequest& request);

    quarn::Queue<GUITraceEvent> queue;
    GUITraceOutput output{queue};
    TCPTraceThread thread;

    // Polls every 5 ms for at most limitMs and asks for a stop half-way;
    // false when the thread still runs at the end.
    bool waitForEnd(int limitMs);
    // Everything reported so far, oldest first.
    std::vector<GUITraceEvent> takeEvents();
};

// A capture of its own on an adapter: frames delivered at once, 128-byte
// snapshots, a BPF filter, and reads that never block on a quiet link.
class AdapterCapture {
public:
    AdapterCapture(const std::string& adapter, const char* filter);
    ~AdapterCapture();
    AdapterCapture(const AdapterCapture&) = delete;
    AdapterCapture& operator=(const AdapterCapture&) = delete;

    bool ok() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }

    struct Frame {
        const std::uint8_t* bytes;  // valid until the next call
        std::uint32_t length;       // bytes captured
        double timeMs;              // the kernel's time stamp, ms since the epoch
    };
    // The next frame the ring holds, else the one that comes within waitMs.
    std::optional<Frame> next(int waitMs = 0);

private:
    pcap_t* handle_ = nullptr;
    std::string error_;
};

}  // namespace labsupport
