// The whole of one measurement: resolve the destination, open the packet
// interface toward it, then for each destination port walk the TTLs and send
// a fixed number of probes per TTL, reporting every step to the sink.
//
//   TraceRequest request = portTestRequest("198.18.5.2", 80);
//   runTrace(request, sink);                      // real capture
//   runTrace(request, sink, [] { return std::make_unique<ScriptedInterface>(); });  // tests
//
// Runs on the calling thread (TCPTraceThread's worker) and returns when the
// port loop ends or a stop is requested through the sink. Name resolution
// failures (and a next-hop override that cannot be resolved) leave it as
// net::SocketException before any report. A capture that cannot send ends the
// port with "WinPCap not initialized", its reason in words (ProbeProblem), and
// no traceFinished; a destination no route leads to ends each port with "NO
// ROUTE" and that reason. A stopped probe reports nothing.
#pragma once

#include <functional>
#include <memory>

#include "packet/IRawPacketInterface.h"
#include "trace/ITraceOutput.h"
#include "trace/ProbeExchange.h"
#include "trace/TraceRequest.h"

// The cell texts of the messages a run reports (EventKind::Message).
inline constexpr const char* kNoRouteText = "NO ROUTE";
inline constexpr const char* kCaptureFailedText = "WinPCap not initialized";

using PacketInterfaceFactory = std::function<std::unique_ptr<IRawPacketInterface>()>;

// The real interface: libpcap on the adapter that owns the local address.
std::unique_ptr<IRawPacketInterface> makeCapturePacketInterface();

// The destination of a run: the host resolved with the low 16 bits of
// firstPort, port 0 taken as 80. Modifies the request as a run does: both ports
// become the destination's port when no range was given, and noPause and
// spareFlag are cleared. Throws net::SocketException for a name that does not
// resolve. runTrace starts with it; a front end that hands the run to
// tolvane-probe calls it first and sends the numeric address.
net::InetAddress resolveDestination(TraceRequest& request);

// The request is modified in place (see resolveDestination). Returns the packet
// interface still open (null when none was made), so the caller decides when
// its close happens: a capture's close waits for the kernel (tens of ms), and
// a front end that has its last event need not wait for it. Dropping the
// result closes it at once.
PacketInterfaceHandle runTrace(TraceRequest& request, ITraceOutput& output,
                               const PacketInterfaceFactory& makeInterface = makeCapturePacketInterface);

// Closes the interface on a short-lived thread of its own, so the caller goes on
// at once (in place when no thread can be made). A process that exits first
// closes it in its exit.
void closeAside(PacketInterfaceHandle packetInterface);
