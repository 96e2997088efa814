#include "cli/TraceSession.h"

#include <memory>

#include "cli/Interrupt.h"
#include "trace/GUITraceOutput.h"
#include "trace/MillisecondTimer.h"
#include "trace/Queue.h"
#include "trace/TCPTraceThread.h"
#ifdef TOLVANE_CLI_HELPER
#include "trace/ProbeHelperClient.h"
#endif

namespace cli {

namespace {

constexpr std::uint32_t kPollMs = 25;

std::unique_ptr<TraceRunner> makeRunner() {
#ifdef TOLVANE_CLI_HELPER
    return std::make_unique<ProbeHelperRunner>();
#else
    return nullptr;  // in-process: needs CAP_NET_RAW itself
#endif
}

}  // namespace

RunEnd TraceSession::run(const std::function<bool(const GUITraceEvent&)>& onEvent) {
    RunEnd end;
    quarn::Queue<GUITraceEvent> queue;
    // Declared after the queue and before the thread, so the thread (which
    // uses both) is destroyed first; it is only destroyed once it has ended.
    GUITraceOutput output(queue);
    TCPTraceThread thread(request_, output, makeRunner());
    if (!thread.start()) {
        end.failureText = "the worker thread could not be started";
        return end;
    }

    bool stopSent = false;
    const auto requestStop = [&] {
        if (!stopSent) output.requestStop();
        stopSent = true;
    };
    for (;;) {
        const bool running = thread.isRunning();  // read before draining: nothing is lost in between
        while (!queue.empty()) {
            const GUITraceEvent event = queue.pop();
            if (event.kind == EventKind::TraceStarted) end.started = true;
            if (!onEvent(event)) requestStop();
        }
        if (interruptRequested()) {
            end.interrupted = true;
            requestStop();
        }
        if (!running) break;
        thread::sleepMilliseconds(kPollMs);
    }
    end.failureText = thread.failureText();
    return end;
}

}  // namespace cli
