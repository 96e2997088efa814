// watch: a list's checked rows tested, traced or both, round after round, for
// a monitoring system (the metrics page), a history file and alert commands.
#include <chrono>
#include <memory>

#include <poll.h>

#include "cli/AlertCommands.h"
#include "cli/AlertRules.h"
#include "cli/Commands.h"
#include "cli/HistoryFile.h"
#include "cli/Interrupt.h"
#include "cli/MetricsServer.h"
#include "cli/MetricsText.h"
#include "cli/RunChecks.h"
#include "cli/ServerRows.h"
#include "cli/WatchRound.h"
#include "net/TextHelpers.h"

namespace cli {

namespace {

using Steady = std::chrono::steady_clock;
using Wall = std::chrono::system_clock;

// The longest sleep between two reaps of finished alert commands.
constexpr int kReapStepMs = 1000;

// Waits until the next round is due or a signal comes, reaping alert commands meanwhile.
void waitUntil(Steady::time_point due, AlertCommands* commands) {
    while (!interruptRequested()) {
        if (commands) commands->reap();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Steady::now()).count();
        if (left <= 0) return;
        pollfd fd{interruptDescriptor(), POLLIN, 0};
        ::poll(fd.fd >= 0 ? &fd : nullptr, fd.fd >= 0 ? 1 : 0, int(std::min<long long>(left, kReapStepMs)));
    }
}

// The end of a round's line; its start, "Round N:", went out when the round began.
std::string summary(const RoundResult& r, double seconds) {
    int open = 0;
    for (const TargetReading& t : r.readings.targets) open += t.verdict == "open";
    std::string text;
    if (r.servers) text += " " + std::to_string(open) + " of " + std::to_string(r.readings.targets.size()) + " open";
    if (r.traces) text += (r.servers ? ", " : " ") + std::to_string(r.readings.paths.size()) + " traced";
    text += formatString(" (%.1f s)", seconds);
    if (r.stopped) text += " (stopped)";
    return text;
}

}  // namespace

int runWatchCommand(CliContext& c, const CliArguments& a) {
    const WatchPlan& plan = a.watchPlan;
    const std::vector<CTCPService> services = loadList(a.file);
    AlertRules rules(plan.rules);
    std::unique_ptr<AlertCommands> commands;
    if (!plan.command.empty()) commands = std::make_unique<AlertCommands>(plan.command);

    CliArguments testArguments = a, traceArguments = a;
    testArguments.trace = false;
    traceArguments.trace = true;
    const TraceRequest testSettings = runSettings(c, testArguments);
    const TraceRequest traceSettings = runSettings(c, traceArguments);

    MetricsServer server;
    WatchMetrics metrics;
    if (plan.listen) {
        if (const auto why = server.start(*plan.listen)) return c.fail(*why, kExitUsage);
        server.publish(metrics.text());
        c.error("metrics at http://" + (plan.listen->address.find(':') != std::string::npos
                                            ? "[" + plan.listen->address + "]"
                                            : plan.listen->address) +
                ":" + std::to_string(server.port()) + "/metrics");
    }
    // A history that cannot be written is said at once, before any round runs.
    if (plan.history)
        if (const auto why = appendWhole(*plan.history, ""))
            return c.fail("cannot write the history \"" + *plan.history + "\": " + *why, kExitNotWritten);

    const bool test = plan.test || !plan.trace;
    for (int round = 1; !plan.rounds || round <= *plan.rounds; ++round) {
        if (interruptRequested()) break;
        const Steady::time_point began = Steady::now();
        HistoryRound history;
        history.round = round;
        history.list = a.file;
        history.started = Wall::now();
        if (!c.jsonOutput()) {
            // A log shows the round under way.
            std::printf("Round %d:", round);
            std::fflush(stdout);
        }
        RoundResult result;
        if (test) testRound(c, services, testSettings, result);
        if (plan.trace && !interruptRequested()) traceRound(c, services, traceSettings, result);
        history.ended = Wall::now();
        history.stopped = result.stopped || interruptRequested();
        history.servers = result.servers;
        history.traces = result.traces;
        const double seconds = std::chrono::duration<double>(Steady::now() - began).count();

        metrics.addRound(result.readings, seconds);
        if (plan.listen) server.publish(metrics.text());
        const std::string line = historyLine(history);
        if (plan.history)
            if (const auto why = appendWhole(*plan.history, line))
                c.error("round " + std::to_string(round) + " not written to \"" + *plan.history + "\": " + *why);
        if (c.jsonOutput()) {
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        } else {
            c.print(summary(result, seconds));
            std::fflush(stdout);
        }
        if (commands)
            for (const AlertEvent& event : rules.observe(round, result.readings))
                if (const std::string why = commands->run(event); !why.empty())
                    c.error("alert " + event.event + " for " + event.target + " not run: " + why);
        if (plan.rounds && round == *plan.rounds) break;
        waitUntil(began + std::chrono::seconds(plan.intervalSeconds), commands.get());
    }
    if (commands) commands->reap();
    if (interruptRequested()) {
        c.noteInterrupted();
        return 128 + interruptSignal();
    }
    return kExitOk;
}

}  // namespace cli
