// The tolvane-probe helpers in their session form (probeprotocol/ProbeProtocol.h)
// for the whole session of a front end: a command keeps one session for its run,
// the window program one for its life. A run goes, under a tag of its own, to a
// helper that has fewer than `runsPerHelper` runs under way, and a helper is
// started only when none has: runs one after another all go through one helper.
// The helper walks the requests it is given together, each joining the walk
// the moment it comes, so the front ends (the default constructor) share one
// helper among up to kRunsPerHelper runs at once; a further run starts another. A helper ends with the session's destruction,
// after `idle` without a run, or by failing; the next run starts a fresh one.
//
//   ProbeHelperSession helpers;                     // tolvane-probe beside the program
//   auto* t = new TCPTraceThread(request, *output, helpers.makeRunner());
//
// A run through the session behaves as ProbeHelperRunner's does for its caller:
// the same sink calls, a stop sent within one poll step of the sink's stop flag,
// the capture-driver message answered, the same failure texts (TraceRunFailure).
// A failure of the helper (it refused, crashed, printed garbage, fell silent)
// ends every run under way on it; the next run starts a fresh helper. A helper
// that hands a request back (its capture cannot carry the destination, or its
// send budget runs low) takes no further run: the request goes to a fresh one,
// and should that hand it back as well, through a helper in the single form
// (ProbeHelperRunner).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "trace/TCPTraceThread.h"

class HelperConversation;

class ProbeHelperSession {
public:
    static constexpr std::chrono::seconds kQuietEnd{60};
    // The runs at once one helper of the front ends takes: each is a plan of its
    // walk; past this a run starts another helper, whose send budget is whole.
    static constexpr std::size_t kRunsPerHelper = 8;

    ProbeHelperSession();  // tolvane-probe beside the program (findProbeHelper)
    explicit ProbeHelperSession(std::string helperPath, std::chrono::milliseconds idle = kQuietEnd,
                                std::size_t runsPerHelper = 1);
    ~ProbeHelperSession();  // ends the helper, waiting for its exit (a few seconds at most)
    ProbeHelperSession(const ProbeHelperSession&) = delete;
    ProbeHelperSession& operator=(const ProbeHelperSession&) = delete;

    // Runs one request through the session's helper, on the caller's thread.
    void run(TraceRequest& request, ITraceOutput& output);
    // A runner for a TCPTraceThread; it must not outlive the session.
    std::unique_ptr<TraceRunner> makeRunner();
    // The process ids of the helpers now serving the session.
    std::vector<int> helperPids();

private:
    struct Opened;
    Opened open();

    std::string helperPath_;
    std::chrono::milliseconds idle_;
    std::size_t runsPerHelper_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<HelperConversation>> helpers_;
};
