// The one walk of the engine: an event-driven scheduler that runs every kind
// of work as a plan of probes on one thread. A plan is one destination's walk
// over its ports, TTLs and probes: paced (one probe at a time, the 50 ms floor
// and the pause after a quick answer) or fast (a window of probes in flight,
// no floor, no pause, still reported in hop order). Up to `atOnce` plans are
// under way together, the next starting the moment one ends, in plan order.
// Each probe in flight is known to its capture by its identity (source port
// and sequence number), so a frame read goes straight to the probe it
// answers; round trips in microseconds come from the capture's kernel stamps.
//
//   WalkCaptures captures;                         // the captures the plans send through
//   captures.choose = [&](const TraceRequest&, const net::InetAddress&, WalkOpenProblem&) { ... };
//   std::vector<WalkPlan> plans{{&request, destination, {}, 80, 81}};
//   walkPlans(plans, sinks, 1, captures);
//
// runTrace runs one plan (its port range), runServerTests many (one port each).
//
// A walk may also take plans while it runs (walkJoinedPlans): a PlanSource is
// asked for new ones between waits, and its descriptor is part of the wait, so
// a plan that comes in joins the walk at once, with a sink of its own; a plan
// that the source says is stopped ends alone, the others walk on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "trace/ProbeExchange.h"
#include "trace/ServerTestRun.h"
#include "trace/SpreadProbes.h"
#include "trace/TraceRequest.h"

struct ProbeSlot;

// One opened packet interface and the probes in flight through it.
struct WalkCapture {
    PacketInterfaceHandle packetInterface;
    std::string sourceAddress, interfaceName, nextHopOverride;  // the route choices it was opened with
    bool usable = false;  // opened without a problem: further destinations may join it
    int inFlight = 0;     // probes waiting for their answer
    std::unordered_multimap<std::uint64_t, ProbeSlot*> waiting;  // those probes, by identity
};

// Why a plan cannot probe (at most one is set).
struct WalkOpenProblem {
    std::string silentNeighbour;  // the next hop never answered ARP: nothing can be framed
    std::string noRoute;          // no route leads to the destination: every port reports "NO ROUTE"
    std::string capture;          // the capture cannot be used: every port reports the capture failure
};

// Sets the request's route choice and next hop on the interface and opens it
// for the destination: what keeps it from probing comes back; a failure of any
// other kind goes on to the caller.
WalkOpenProblem openForRequest(IRawPacketInterface& packetInterface, const TraceRequest& request,
                               const net::InetAddress& destination);

struct WalkCaptures {
    std::deque<std::unique_ptr<WalkCapture>> all;  // owned here; kept open after the walk
    // The capture for a destination (problem says why it cannot probe), or
    // null when no interface can be had for it (the plan is deferred).
    std::function<WalkCapture*(const TraceRequest&, const net::InetAddress&, WalkOpenProblem&)> choose;
};

struct WalkPlan {
    const TraceRequest* request = nullptr;
    net::InetAddress destination;  // resolved
    std::string failure;           // not empty: the plan never begins, and ends with this reason
    std::uint32_t firstPort = 0;   // the ports walked, inclusive
    std::uint32_t lastPort = 0;
};

// Runs the plans; sinks.server(i) gets plan i's reports, serverEnded(i) its end.
// budgets: routers' measured ICMP budgets, which pace the TTLs they answer
// when many fast traces go out together (none: the usual pace).
void walkPlans(const std::vector<WalkPlan>& plans, ServerTestSinks& sinks, std::size_t atOnce,
               WalkCaptures& captures, const ResponderBudgets& budgets = {});

// Plans that come while the walk runs. They are numbered on from the plans
// taken before them (the first one taken is plan 0), and sinks.server(i) and
// serverEnded(i) name them by that number. The requests they point to must
// outlive the plan's end.
class PlanSource {
public:
    virtual ~PlanSource() = default;
    // The plans that have come in since the last call (none: an empty vector).
    virtual std::vector<WalkPlan> take() = 0;
    // Plan `index` is to end as a stop ends a run; the other plans go on.
    virtual bool isPlanStopped(std::size_t index) = 0;
    // No plan will come any more: the walk ends once its plans have.
    virtual bool exhausted() = 0;
    // Readable once take() may have plans or a plan a stop (-1: none; the
    // source is then asked only between the walk's own waits).
    virtual int descriptor() { return -1; }
};

// Runs what the source gives until it is exhausted and every plan has ended
// (or until sinks.isStopRequested(), which stops them all). Plans start in the
// order they came, up to `atOnce` under way.
void walkJoinedPlans(PlanSource& source, ServerTestSinks& sinks, std::size_t atOnce, WalkCaptures& captures);
