// Runs a request through tolvane-probe, the small program that alone holds
// CAP_NET_RAW, so that the window program and the command-line program never do.
// The runner resolves the host itself (resolveDestination: a name that does not
// resolve ends the run before a helper is started) and sends the numeric address
// with the one port; the helper accepts nothing else. The helper runs runTrace
// with the real capture and writes each sink call as a line; this runner turns
// every line back into the same call of the front end's own sink (so
// GUITraceOutput still resolves hop names and queues events), sends "stop" within
// one poll step of the sink's stop flag, answers the capture-driver message
// through the installed notifier. It returns once the helper has said its run
// ended and closed its output (the helper's capture close, which waits on the
// kernel, and its exit are then reaped on a thread aside, killed after a grace),
// or otherwise once the helper has exited and been reaped.
//
//   auto* t = new TCPTraceThread(request, *output, std::make_unique<ProbeHelperRunner>());
//   t->start();                         // as with the in-process runner
//   ... poll t->isRunning(); t->failureText() names why a run ended early
//
// A helper that cannot be started, refuses the request, crashes, prints garbage,
// will not stop, or falls silent once its run has begun (for ten probe time-outs
// and five seconds) ends the run: with a hopMessage naming the problem while a
// port's walk is open (after traceStarted, before traceFinished), and in every
// case with a TraceRunFailure carrying the same text, never with a hang.
#pragma once

#include <string>

#include "trace/TCPTraceThread.h"

class ProbeHelperRunner : public TraceRunner {
public:
    // tolvane-probe next to the running program (see findProbeHelper).
    ProbeHelperRunner();
    explicit ProbeHelperRunner(std::string helperPath) : helperPath_(std::move(helperPath)) {}

    void run(TraceRequest& request, ITraceOutput& output) override;
    const std::string& helperPath() const { return helperPath_; }

private:
    std::string helperPath_;
};

// The helper's file name.
inline constexpr const char* kProbeHelperName = "tolvane-probe";

// tolvane-probe in the folder of /proc/self/exe (installed: both in bin); failing
// that, in the build tree's probe folder beside the program's own folder. Returns
// the first candidate when neither exists, so the failure names the expected path.
std::string findProbeHelper();
