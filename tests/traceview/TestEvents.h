// Scripted run events and a worker that runs until it is told to stop, for
// feeding trace windows without a network.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/Thread.h"
#include "trace/GUITraceEvent.h"
#include "trace/ITraceOutput.h"

namespace testEvents {

inline std::uint32_t ip(int a, int b, int c, int d) {
    return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

inline GUITraceEvent make(std::int32_t kind, std::int32_t hop, std::uint32_t address = 0, std::int32_t rtt = 0,
                          std::int32_t probe = 0, std::string text = {}) {
    GUITraceEvent e;
    e.kind = kind;
    e.hopIndex = hop;
    e.address = net::InetAddress(address, 0);
    e.rttMs = rtt;
    e.probeIndex = probe;
    e.text = std::move(text);
    return e;
}

inline GUITraceEvent traceStarted(std::uint32_t dest) { return make(EventKind::TraceStarted, 0, dest, 0, 0, " 0 ms"); }
inline GUITraceEvent hopStarted(int hop) { return make(EventKind::HopStarted, hop, 0, 0, 0, " 0 ms"); }
inline GUITraceEvent reply(int hop, std::uint32_t from, int rtt, int probe) {
    return make(EventKind::HopReply, hop, from, rtt, probe, " " + std::to_string(rtt) + " ms");
}
inline GUITraceEvent timedOut(int hop, int probe) { return make(EventKind::ProbeTimedOut, hop, 0, 0, probe, "*"); }
inline GUITraceEvent hopFinished(int hop, std::uint32_t addr, std::string name) {
    return make(EventKind::HopFinished, hop, addr, 0, 0, addr == 0 ? "Request timed out." : std::move(name));
}
inline GUITraceEvent open(int hop, std::uint32_t from, int rtt, int probe) {
    return make(EventKind::PortOpen, hop, from, rtt, probe, " " + std::to_string(rtt) + " ms");
}
inline GUITraceEvent closed(int hop, std::uint32_t from, int rtt, int probe) {
    return make(EventKind::PortClosed, hop, from, rtt, probe, " " + std::to_string(rtt) + " ms");
}
inline GUITraceEvent message(int hop, std::string text) { return make(EventKind::Message, hop, 0, 0, 0, std::move(text)); }
inline GUITraceEvent traceFinished(int hop, std::uint32_t dest) { return make(EventKind::TraceFinished, hop, dest); }

// Runs until its sink asks it to stop; with hold set it then lingers until
// released, as a worker stuck in a reverse lookup would.
class StoppableThread : public thread::Thread {
public:
    explicit StoppableThread(ITraceOutput& sink) : m_sink(sink) {}
    ~StoppableThread() override {
        release();
        while (isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<bool> hold{false};
    std::atomic<int> runs{0};
    void release() { hold.store(false); }

protected:
    void run() override {
        runs.fetch_add(1);
        // Bounded: a forgotten test ends after 10 s on its own.
        for (int i = 0; i < 10000 && !m_sink.isStopRequested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < 10000 && hold.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    ITraceOutput& m_sink;
};

// Processes events until the condition holds or the time is up.
template <typename Pred>
bool waitFor(Pred pred, int timeoutMs = 3000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace testEvents
