// One tolvane-probe in its session form (probeprotocol/ProbeProtocol.h) for the
// whole session of a front end: a command keeps one for its run, the window
// program one for its life. Runs on any number of threads go through it at once,
// each under a tag of its own; the helper is started by the first run, started
// again by the next run after it ended or failed, and ended by the session's
// destruction or after `idle` without a run.
//
//   ProbeHelperSession helpers;                     // tolvane-probe beside the program
//   auto* t = new TCPTraceThread(request, *output, helpers.makeRunner());
//
// A run through the session behaves as ProbeHelperRunner's does for its caller:
// the same sink calls, a stop sent within one poll step of the sink's stop flag,
// the capture-driver message answered, the same failure texts (TraceRunFailure).
// A failure of the helper (it refused, crashed, printed garbage, fell silent)
// ends every run under way on it; the next run starts a fresh helper. A request
// the helper hands back (its capture cannot carry the destination) runs through
// a helper of its own (ProbeHelperRunner).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "trace/TCPTraceThread.h"

class HelperConversation;

class ProbeHelperSession {
public:
    static constexpr std::chrono::seconds kQuietEnd{60};

    ProbeHelperSession();  // tolvane-probe beside the program (findProbeHelper)
    explicit ProbeHelperSession(std::string helperPath, std::chrono::milliseconds idle = kQuietEnd);
    ~ProbeHelperSession();  // ends the helper, waiting for its exit (a few seconds at most)
    ProbeHelperSession(const ProbeHelperSession&) = delete;
    ProbeHelperSession& operator=(const ProbeHelperSession&) = delete;

    // Runs one request through the session's helper, on the caller's thread.
    void run(TraceRequest& request, ITraceOutput& output);
    // A runner for a TCPTraceThread; it must not outlive the session.
    std::unique_ptr<TraceRunner> makeRunner();
    // The process id of the helper now serving the session; -1 for none.
    int helperPid();

private:
    std::shared_ptr<HelperConversation> conversation();

    std::string helperPath_;
    std::chrono::milliseconds idle_;
    std::mutex mutex_;
    std::shared_ptr<HelperConversation> current_;
};
