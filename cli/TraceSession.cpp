#include "cli/TraceSession.h"

#include <algorithm>
#include <memory>

#include "base/WakeDescriptor.h"

#include "cli/Interrupt.h"
#include "probe/SendBudget.h"
#include "trace/GUITraceOutput.h"
#include "trace/Notifier.h"
#include "trace/RunSession.h"
#include "trace/TCPTraceThread.h"
#include "trace/ServerTestSession.h"
#ifdef TOLVANE_CLI_HELPER
#include "probeclient/ProbeHelperBatch.h"
#include "probeclient/ProbeHelperRunner.h"
#include "probeclient/ProbeHelperSession.h"
#endif

namespace cli {

namespace {

// The longest wait between two looks at the run: events, the worker's end and
// Ctrl+C all wake the loop at once, so this only bounds a missed wake-up.
constexpr std::uint32_t kLongestWaitMs = 1000;

std::unique_ptr<TraceRunner> makeRunner() {
#ifdef TOLVANE_CLI_HELPER
    // One helper for the whole command, however many runs it makes.
    static ProbeHelperSession helpers;
    return helpers.makeRunner();
#else
    return nullptr;  // in-process: needs CAP_NET_RAW itself
#endif
}

ServerTestSession::Runner makeManyRunner() {
#ifdef TOLVANE_CLI_HELPER
    return [path = findProbeHelper()](std::vector<TraceRequest>& requests, ServerTestSinks& sinks, std::size_t n) {
        runServerTestsThroughHelper(requests, sinks, n, path);
    };
#else
    return {};  // in-process: needs CAP_NET_RAW itself
#endif
}

// A trace's session whose queue and end both signal wake, so one wait covers
// every trace under way.
std::unique_ptr<RunSession> sessionWaking(const TraceRequest& request,
                                          const std::shared_ptr<thread::WakeDescriptor>& wake) {
    auto queue = std::make_unique<RunSession::EventQueue>();
    auto sink = std::make_unique<GUITraceOutput>(*queue);
    sink->setActivityWake(wake);
    sink->setNumericHops(request.numericHops);
    auto worker = std::make_unique<TCPTraceThread>(request, *sink, makeRunner());
    worker->setEndedWake(wake);
    return std::make_unique<RunSession>(std::move(queue), std::move(sink), std::move(worker));
}

}  // namespace

void TraceSession::runAtOnce(const std::vector<TraceRequest>& requests, std::size_t atOnce,
                             const std::function<bool(std::size_t, const GUITraceEvent&)>& onEvent,
                             const std::function<void(std::size_t, const RunEnd&)>& onEnded) {
    const auto wake = std::make_shared<thread::WakeDescriptor>();
    struct Running {
        std::size_t index;
        std::unique_ptr<RunSession> session;
        RunEnd end;
    };
    std::vector<Running> running;
    std::size_t next = 0;
    const auto requestStop = [](RunSession& session) {
        if (!session.isStopRequested()) session.requestStop();
    };
    for (;;) {
        for (; next < requests.size() && running.size() < std::max<std::size_t>(1, atOnce) &&
               !interruptRequested();
             ++next) {
            Running r{next, sessionWaking(requests[next], wake), {}};
            if (!r.session->start()) {
                r.end.failureText = "the worker thread could not be started";
                onEnded(next, r.end);
                continue;
            }
            running.push_back(std::move(r));
        }
        if (interruptRequested()) {
            for (; next < requests.size(); ++next) {
                RunEnd notBegun;
                notBegun.interrupted = true;
                onEnded(next, notBegun);
            }
        }
        if (running.empty()) break;
        wake->clear();  // before the sessions are read: whatever happens from here on wakes again
        bool anyEnded = false;
        for (Running& r : running) {
            const bool ended = r.session->hasEnded();  // read before draining: nothing is lost in between
            r.session->drain([&](const GUITraceEvent& event) {
                if (event.kind == EventKind::UserMessage) {
                    notifyUser(event.text);
                    r.session->acknowledge();
                    return;
                }
                if (event.kind == EventKind::TraceStarted) r.end.started = true;
                if (!onEvent(r.index, event)) requestStop(*r.session);
            });
            if (interruptRequested()) {
                r.end.interrupted = true;
                requestStop(*r.session);
            }
            if (!ended) continue;
            r.end.failureText = r.session->failureText();
            onEnded(r.index, r.end);
            r.session.reset();  // its worker has returned
            anyEnded = true;
        }
        std::erase_if(running, [](const Running& r) { return !r.session; });
        if (anyEnded) continue;  // start the next ones, or end
        thread::waitReadable({wake->fd(), interruptRequested() ? -1 : interruptDescriptor()}, kLongestWaitMs);
    }
}

bool TraceSession::runMany(std::vector<TraceRequest> requests, std::size_t atOnce,
                           const std::function<void(std::size_t, const GUITraceEvent&)>& onEvent,
                           const std::function<void(std::size_t, const std::string&, bool)>& onEnded) {
    const std::size_t n = requests.size();
    ServerTestSession session(std::move(requests), atOnce, makeManyRunner());
    std::vector<bool> reported(n, false);
    bool interrupted = false;
    if (!session.start()) {
        for (std::size_t i = 0; i < n; ++i) onEnded(i, "the worker thread could not be started", false);
        return false;
    }
    for (;;) {
        const bool allEnded = session.hasEnded();  // read before draining: nothing is lost in between
        std::vector<bool> ended(n);
        for (std::size_t i = 0; i < n; ++i) ended[i] = session.serverEnded(i);
        session.drain([&](std::size_t i, const GUITraceEvent& event) {
            if (event.kind == EventKind::UserMessage) {
                notifyUser(event.text);
                session.acknowledge(i);
                return;
            }
            onEvent(i, event);
        });
        for (std::size_t i = 0; i < n; ++i) {
            if (!ended[i] || reported[i]) continue;
            reported[i] = true;
            onEnded(i, session.serverFailure(i), session.isStopRequested());
        }
        if (interruptRequested() && !interrupted) {
            interrupted = true;
            session.requestStop();
        }
        if (allEnded) break;
        session.waitForActivity(kLongestWaitMs, interruptRequested() ? -1 : interruptDescriptor());
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!reported[i]) onEnded(i, session.serverFailure(i), true);
    return interrupted;
}

void TraceSession::runTogether(const std::vector<TraceRequest>& requests,
                               const std::function<bool(std::size_t, const GUITraceEvent&)>& onEvent,
                               const std::function<void(std::size_t, const RunEnd&)>& onEnded) {
    // A helper sends at most kFramesPerRun probes and resets: the targets go in
    // groups whose every probe and reset fit one helper's budget, one group
    // after another (the pacing per TTL, not the group, sets the time).
    std::uint64_t worst = 1;
    for (const TraceRequest& r : requests) worst = std::max<std::uint64_t>(worst, 2ull * r.hopCount * r.probesPerHop);
    const std::size_t group = std::max<std::size_t>(1, probe::kFramesPerRun / worst);
    std::vector<bool> started(requests.size(), false);
    for (std::size_t first = 0; first < requests.size(); first += group) {
        const std::size_t last = std::min(requests.size(), first + group);
        if (interruptRequested()) {
            for (std::size_t i = first; i < last; ++i) onEnded(i, RunEnd{true, false, {}});
            continue;
        }
        runMany(
            std::vector<TraceRequest>(requests.begin() + first, requests.begin() + last), last - first,
            [&](std::size_t i, const GUITraceEvent& event) {
                if (event.kind == EventKind::TraceStarted) started[first + i] = true;
                onEvent(first + i, event);
            },
            [&](std::size_t i, const std::string& failure, bool stopped) {
                RunEnd end;
                end.started = started[first + i];
                end.interrupted = stopped && interruptRequested();
                if (!end.interrupted) end.failureText = failure;
                onEnded(first + i, end);
            });
    }
}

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
