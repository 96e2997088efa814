#include "cli/TraceSession.h"

#include <memory>

#include "cli/Interrupt.h"
#include "trace/Notifier.h"
#include "trace/RunSession.h"
#include "trace/TCPTraceThread.h"
#ifdef TOLVANE_CLI_HELPER
#include "probeclient/ProbeHelperRunner.h"
#endif

namespace cli {

namespace {

// The longest wait between two looks at the run: events, the worker's end and
// Ctrl+C all wake the loop at once, so this only bounds a missed wake-up.
constexpr std::uint32_t kLongestWaitMs = 1000;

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
    RunSession session(request_, makeRunner());
    if (!session.start()) {
        end.failureText = "the worker thread could not be started";
        return end;
    }

    const auto requestStop = [&] {
        if (!session.isStopRequested()) session.requestStop();
    };
    for (;;) {
        const bool ended = session.hasEnded();  // read before draining: nothing is lost in between
        session.drain([&](const GUITraceEvent& event) {
            if (event.kind == EventKind::UserMessage) {
                // Said on stderr by the installed notifier; the run goes on at once.
                notifyUser(event.text);
                session.acknowledge();
                return;
            }
            if (event.kind == EventKind::TraceStarted) end.started = true;
            if (!onEvent(event)) requestStop();
        });
        if (interruptRequested()) {
            end.interrupted = true;
            requestStop();
        }
        if (ended) break;
        session.waitForActivity(kLongestWaitMs, interruptRequested() ? -1 : interruptDescriptor());
    }
    end.failureText = session.failureText();
    return end;
}

}  // namespace cli
