// trace: hop rows, filled by the same rules as the trace window; one target
// with its rounds, or several traced at once, each written as one block.
#include <climits>
#include <vector>

#include <poll.h>

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/OptionChecks.h"
#include "cli/RunChecks.h"
#include "cli/StatisticsOutput.h"
#include "cli/TargetText.h"
#include "cli/TargetTrace.h"
#include "cli/TraceSession.h"
#include "cli/TraceTargets.h"
#include "net/TextHelpers.h"
#include "results/CellText.h"

namespace cli {

namespace {

// The pause between two rounds of a watched trace, so a watch does not flood
// the path; Ctrl+C ends it at once.
constexpr int kRoundGapMs = 1000;

void waitBetweenRounds() {
    pollfd fd{interruptDescriptor(), POLLIN, 0};
    if (fd.fd >= 0) poll(&fd, 1, kRoundGapMs);
    else poll(nullptr, 0, kRoundGapMs);
}

int traceOneTarget(CliContext& c, const CliArguments& a, const Target& t, std::uint16_t port) {
    // The options override the stored settings; stored values are used as they stand.
    const TraceRequest settings = runSettings(c, a);

    // One round is the trace as the window runs it; more rounds (--cycles,
    // --watch) show the statistics of every hop instead of the rows as they come.
    const int roundLimit = a.watch ? INT_MAX : a.cycles.value_or(1);
    const bool watched = a.watch || roundLimit > 1;
    const bool csv = a.csv;
    const bool deferred = watched || csv;

    TraceBlock out(c, false);
    TargetTrace trace(c, out, t.host, port, settings, deferred);
    if (const auto refusal = trace.check()) return c.fail(refusal->text, refusal->status);
    const TraceRequest& request = trace.request();
    const auto beginDocument = [&](int rounds) {
        trace.begin(watched ? std::optional<int>(rounds) : std::nullopt);
    };

    if (c.jsonOutput()) {
        if (!deferred) beginDocument(1);
    } else if (!csv) {
        trace.begin();
    }
    trace.heading();

    const auto roundLine = [&](int rounds) {
        if (a.watch) return formatString("Round %d (Ctrl+C ends)", rounds);
        return formatString("Round %d of %d", rounds, roundLimit);
    };
    BlockPrinter block;

    const std::string maxHops = std::to_string(request.hopCount);
    RunEnd end;
    int rounds = 0;
    while (rounds < roundLimit) {
        end = TraceSession(request).run([&](const GUITraceEvent& e) {
            int appended = -1;
            const bool more = trace.apply(e, &appended);
            if (appended >= 0)
                c.progress.show((watched ? roundLine(rounds + 1) + ": hop " : std::string("hop ")) +
                                std::to_string(appended + 1) + " of at most " + maxHops);
            return more;
        });
        if (!end.started) break;  // nothing to count: the host or the helper failed
        ++rounds;
        if (end.interrupted) break;
        if (a.watch) {
            // Every round's state as it stands: a document per round, or the table redrawn.
            if (c.jsonOutput()) {
                beginDocument(rounds);
                trace.writeRowsNow();
                trace.endDocument(false, "");
            } else if (!csv) {
                c.progress.clear();
                block.print(traceStatisticsTable(trace.path(), trace.record(), roundLine(rounds)));
            }
        } else if (watched && !c.jsonOutput() && !csv && block.redrawsInPlace()) {
            c.progress.clear();
            block.print(traceStatisticsTable(trace.path(), trace.record(), roundLine(rounds)));
        }
        if (rounds < roundLimit && !interruptRequested()) waitBetweenRounds();
        if (interruptRequested()) {
            end.interrupted = true;
            break;
        }
    }
    trace.writeRemainingRows();
    c.progress.clear();

    const bool failed = !end.interrupted && !end.failureText.empty();
    if (end.interrupted) {
        c.noteInterrupted();
    } else if (failed) {
        // The helper could not run, or died in the middle of the trace.
        c.error(t.host + ": " + end.failureText);
        c.noteRunFailed(end.started);
    }

    if (csv) {
        results::writeTraceCsv(stdout, trace.path(), trace.record(), &trace.readings());
        std::fflush(stdout);
    } else if (c.jsonOutput()) {
        // A watch wrote its rounds already; Ctrl+C closes it with one last document.
        if (deferred && (!a.watch || end.interrupted || rounds == 0)) {
            beginDocument(rounds);
            trace.writeRowsNow();
        }
        if (!a.watch || end.interrupted || rounds == 0)
            trace.endDocument(end.interrupted, failed ? end.failureText : "");
    } else if (watched) {
        block.print(traceStatisticsTable(trace.path(), trace.record(), roundLine(rounds)));
        if (end.interrupted) c.print(results::kStoppedByUser);
    } else {
        trace.endText(end, settings.hopCount);
    }
    return c.exitStatus();
}

}  // namespace

int runTraceCommand(CliContext& c, const CliArguments& a) {
    std::vector<std::string> operands = a.targets;
    // HOST PORT with a service name for PORT (a number was joined already).
    if (a.serviceOperand) {
        try {
            const Target t{operands[0], operands[1]};
            targetPort(t, c.catalogue);
            operands = {joinedTarget(operands[0], operands[1], "PORT")};
        } catch (const UsageError&) {
            // Not a port: two targets.
        }
    }
    if (operands.size() > 1 && (a.cycles || a.watch))
        throw UsageError(std::string(a.cycles ? "--cycles" : "--watch") + " takes one TARGET");
    if (operands.size() > 1 && a.rateLimits && !fastAsked(a)) throw UsageError(kRateLimitsTargets);
    if (operands.size() == 1) {
        const Target t = splitTarget(operands.front());
        return traceOneTarget(c, a, t, targetPort(t, c.catalogue));
    }
    // Every target is checked before the first trace runs.
    std::vector<TraceTarget> targets;
    for (const std::string& text : operands) {
        const Target t = splitTarget(text);
        targets.push_back({t.host, targetPort(t, c.catalogue), std::nullopt});
    }
    return traceTargets(c, a, targets, std::nullopt);
}

}  // namespace cli
