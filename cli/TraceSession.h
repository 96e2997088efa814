// One run of the engine for the command line: a RunSession whose events are
// handed to the caller on this (the main) thread as they arrive (the loop waits
// on descriptors, not in steps). Runs go through the tolvane-probe helper, so
// the command line itself needs no capability.
//
//   TraceSession session(request);
//   RunEnd end = session.run([&](const GUITraceEvent& e) {
//       ... apply the cell rules, print ...
//       return keepGoing;            // false: stop the run, as reaching the destination does
//   });
//
// Ctrl+C (see Interrupt.h) requests the stop as the window's Stop does; the run
// ends at its next stop test and every event queued until then is still handed
// over, so the caller's output stays complete and well-formed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "trace/GUITraceEvent.h"
#include "trace/TraceRequest.h"

namespace cli {

struct RunEnd {
    bool interrupted = false;   // Ctrl+C stopped it
    bool started = false;       // a TraceStarted arrived (the host resolved and the run began)
    std::string failureText;    // why the run ended early, when it did (unresolved host, helper problem)
};

class TraceSession {
public:
    explicit TraceSession(TraceRequest request) : request_(std::move(request)) {}

    RunEnd run(const std::function<bool(const GUITraceEvent&)>& onEvent);

    // Port tests of many servers at once through one helper (ServerTestSession):
    // each server's events go to onEvent with its index, and onEnded follows
    // its last one (failure: why it could not run to its end; stopped: a stop
    // had been asked for by then). True when Ctrl+C stopped the run.
    static bool runMany(std::vector<TraceRequest> requests, std::size_t atOnce,
                        const std::function<void(std::size_t, const GUITraceEvent&)>& onEvent,
                        const std::function<void(std::size_t, const std::string& failure, bool stopped)>& onEnded);

    // Traces of several targets, up to atOnce of them running at a time, each a
    // session of its own, all on this thread: each trace's events go to
    // onEvent with its index (false stops that trace, as run's callback does),
    // and onEnded follows its last one. Traces not yet begun when Ctrl+C came
    // are not begun (onEnded says interrupted, not started).
    static void runAtOnce(const std::vector<TraceRequest>& requests, std::size_t atOnce,
                          const std::function<bool(std::size_t, const GUITraceEvent&)>& onEvent,
                          const std::function<void(std::size_t, const RunEnd&)>& onEnded);

    // Fast traces of several targets through the one walk of one helper, all
    // targets' probes in flight together, spread over the routers and paced
    // per TTL (trace/SpreadProbes.h), in groups that fit one helper's send
    // budget; the callbacks as runAtOnce's, except that onEvent's false stops
    // nothing (the walk ends each target at its destination by itself).
    static void runTogether(const std::vector<TraceRequest>& requests,
                            const std::function<bool(std::size_t, const GUITraceEvent&)>& onEvent,
                            const std::function<void(std::size_t, const RunEnd&)>& onEnded);

private:
    TraceRequest request_;
};

}  // namespace cli
