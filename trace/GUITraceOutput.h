// The queueing sink: every report becomes a GUITraceEvent pushed into a queue
// that the starting window owns and drains on a timer. hopFinished resolves the
// hop's host name here, on the worker, outside the queue's lock.
#pragma once

#include <atomic>

#include "trace/GUITraceEvent.h"
#include "trace/Queue.h"
#include "trace/TraceOutput.h"

class GUITraceOutput : public ITraceOutput {
public:
    explicit GUITraceOutput(quarn::Queue<GUITraceEvent>& queue) : queue_(queue) {}

    void traceStarted(const net::InetAddress& destination, std::uint8_t startFlag, std::uint32_t hopCount,
                      std::uint32_t zero) override;
    void hopStarted(std::uint32_t ttl) override;
    void hopReply(const net::InetAddress& router, std::uint32_t rttMs, std::uint32_t probeIndex) override;
    void hopMessage(const net::InetAddress& hop, std::string message) override;
    void probeTimedOut(std::uint32_t probeIndex) override;
    void destinationReply(const net::InetAddress& from, std::uint32_t probeIndex, std::uint32_t rttMs,
                          bool portOpen) override;
    void hopFinished(const net::InetAddress& hop) override;
    void traceFinished(const net::InetAddress& destination) override;
    void reserved() override {}
    bool isStopRequested() override { return stopRequested_.load(std::memory_order_acquire); }
    void requestStop() override { stopRequested_.store(true, std::memory_order_release); }
    void reset() override;

    quarn::Queue<GUITraceEvent>& queue() { return queue_; }

private:
    void push(std::int32_t kind, std::uint32_t address, std::int32_t rttMs, std::int32_t probeIndex,
              std::string text, std::uint16_t port = 0);

    quarn::Queue<GUITraceEvent>& queue_;  // not owned; outlives every run
    std::int32_t hopIndex_ = 0;          // worker-only while a run is in progress
    std::atomic<bool> stopRequested_{false};
};
