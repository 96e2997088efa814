#pragma once
// A sink that takes every report and keeps none: for lines that belong to no
// run, and for readers of the helper's output that only parse it.
#include "trace/ITraceOutput.h"

class NullTraceOutput : public ITraceOutput {
public:
    void traceStarted(const net::InetAddress&, std::uint8_t, std::uint32_t, std::uint32_t) override {}
    void hopStarted(std::uint32_t) override {}
    void hopReply(const net::InetAddress&, std::uint32_t, std::uint32_t) override {}
    void hopMessage(const net::InetAddress&, std::string) override {}
    void probeTimedOut(std::uint32_t) override {}
    void destinationReply(const net::InetAddress&, std::uint32_t, std::uint32_t, bool) override {}
    void hopFinished(const net::InetAddress&) override {}
    void traceFinished(const net::InetAddress&) override {}
    void reserved() override {}
    bool isStopRequested() override { return false; }
    void requestStop() override {}
    void reset() override {}
};
