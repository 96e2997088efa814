// Port tests of many servers at once, on one thread, through one capture per
// adapter. Each server's walk is the paced walk of runTrace for its one port
// (the same probes, 50 ms floor, 500 ms pause, outcomes and reports, through
// reportProbeOutcome); up to `atOnce` walks are under way together, the next
// server starting the moment one ends, in request order. Every frame read is
// offered to the walks whose probe is in flight on that capture; it belongs to
// the one whose probe it answers (addresses, ports and sequence, or the quoted
// probe of an ICMP message), as for a single probe. With atOnce 1 the walks
// follow one another, each exactly as runTrace would run it.
//
//   struct Sinks : ServerTestSinks { ... };      // one ITraceOutput per server
//   std::vector<TraceRequest> requests{portTestRequest("198.18.5.2", 80), ...};
//   runServerTests(requests, sinks, 16);
//
// Quick tests (TraceRequest::quickTest) are one SYN each, tried again only
// when silent; a list of them is under way all at once, its probes leaving
// within the send budget (TraceRequest::sendRate).
//
// A stop (sinks.isStopRequested) ends the walks under way as a stop ends a
// run, and starts no further server.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "trace/ITraceOutput.h"
#include "trace/TraceRequest.h"
#include "trace/TraceRun.h"
#include "trace/TraceSettingRanges.h"

// The range of the setting "Servers tested at once" and of --parallel.
inline constexpr int kFewestServersAtOnce = traceSettings::kServersAtOnce.range.min;
inline constexpr int kMostServersAtOnce = traceSettings::kServersAtOnce.range.max;

class ServerTestSinks {
public:
    virtual ~ServerTestSinks() = default;
    // Where the walk of request `index` reports; its stop is never asked.
    virtual ITraceOutput& server(std::size_t index) = 0;
    // The walk of request `index` has made its last report, or never began:
    // failure then says why ("Host not found: NAME").
    virtual void serverEnded(std::size_t index, const std::string& failure) = 0;
    virtual bool isStopRequested() = 0;
    // Readable once a stop may have been requested; -1 for none.
    virtual int stopDescriptor() { return -1; }
    // The packet interface factory gave no interface for this server's adapter
    // (a helper that can open no further capture): it was not tested, and may be
    // in a later run. The default ends it with a reason.
    virtual void serverDeferred(std::size_t index) {
        serverEnded(index, "no capture could be opened for its adapter");
    }
    // Every walk has ended; the captures are still open and close after this.
    virtual void runEnded() {}
};

// A factory that returns null defers the servers that would need a new
// interface (serverDeferred) and tests the others.
//
// Resolves every request first (as resolveDestination does; a name that does
// not resolve ends that server at once), then runs the walks. Requests are
// port tests: one port each (a range is tested at its first port only).
void runServerTests(std::vector<TraceRequest>& requests, ServerTestSinks& sinks, std::size_t atOnce,
                    const PacketInterfaceFactory& makeInterface = makeCapturePacketInterface);
