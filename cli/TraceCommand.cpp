// trace: hop rows, filled by the same rules as the trace window.
#include <climits>
#include <vector>

#include <poll.h>

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/RunChecks.h"
#include "cli/StatisticsOutput.h"
#include "cli/TargetText.h"
#include "cli/TraceSession.h"
#include "net/InetAddress.h"
#include "net/SocketException.h"
#include "net/TextHelpers.h"
#include "results/CellText.h"
#include "results/PathStatistics.h"
#include "results/ServiceName.h"
#include "results/StatisticsCells.h"
#include "results/TraceDocument.h"
#include "results/TraceRows.h"
#include "settings/TraceSettings.h"
#include "trace/TCPTraceThread.h"

namespace cli {

namespace {

// Prints each hop row once, when it is complete: at its hopFinished, when the
// destination answers, when the next hop starts or when the run ends (a hop
// that ended on an engine message has no hopFinished).
class HopPrinter {
public:
    // deferred: rows are written only by printAllNow() (watched rounds show a table instead).
    // addressWidth: 15 fits dotted IPv4 addresses, 39 every IPv6 text.
    HopPrinter(CliContext& context, const results::TraceRows& rows, const results::TraceRecord& record,
               const results::PathStatistics& path, int addressWidth, bool deferred = false)
        : c_(context), rows_(rows), record_(record), path_(path), addressWidth_(addressWidth), deferred_(deferred) {}

    void heading() {
        if (!c_.jsonOutput() && !deferred_) c_.print(line("Hop", "IP Address", "Server", "RTT", "Performance", "Loss"));
    }

    // Prints every row before `row` (exclusive) that has not been printed yet.
    void printBefore(int row) {
        if (deferred_) return;
        while (printed_ < row && printed_ < static_cast<int>(rows_.rows().size())) printRow(printed_++);
    }
    void printThrough(int row) { printBefore(row + 1); }
    void printAll() { printBefore(static_cast<int>(rows_.rows().size())); }
    // Every row of the current round, for a document written after the round.
    void printAllNow() {
        for (int i = 0; i < static_cast<int>(rows_.rows().size()); ++i) printRow(i);
    }
    // A new TraceStarted cleared the rows.
    void restart() { printed_ = 0; }

private:
    std::string line(const std::string& hop, const std::string& address, const std::string& server,
                     const std::string& rtt, const std::string& performance, const std::string& loss) const {
        std::string text = formatString("%-4s %-*s %-40s %8s  %-11s  %s", hop.c_str(), addressWidth_, address.c_str(),
                                        server.c_str(), rtt.c_str(), performance.c_str(), loss.c_str());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

    void printRow(int index) {
        const results::HopCells& h = rows_.row(index);
        if (!c_.jsonOutput()) {
            // The share of this hop's probes that went unanswered, as the server rows show it.
            const results::ProbeStatistics& probes = path_.hop(index);
            c_.print(line(h.hop, h.address, h.server, h.rtt, h.performance,
                          probes.sent() > 0 ? results::lossText(probes) : ""));
            return;
        }
        results::writeHop(c_.json, rows_, index, record_.probes(index));
    }

    CliContext& c_;
    const results::TraceRows& rows_;
    const results::TraceRecord& record_;
    const results::PathStatistics& path_;
    int addressWidth_;
    int printed_ = 0;
    bool deferred_;
};

std::vector<std::string> statisticsTable(const results::PathStatistics& path, const results::TraceRecord& record,
                                         const std::string& roundLine) {
    const std::vector<bool> limited = path.rateLimited();
    std::vector<std::string> addresses, servers;
    for (std::size_t i = 0; i < path.hops().size(); ++i) {
        addresses.push_back(record.address(i));
        servers.push_back(record.server(i));
    }
    const int addressWidth = columnWidth("IP Address", addresses);
    const int serverWidth = columnWidth("Server", servers, 6);
    std::vector<std::string> lines{roundLine,
                                   statisticsTextHeader({{"Hop", 4}, {"IP Address", addressWidth}, {"Server", serverWidth}})};
    bool anyLimited = false;
    for (std::size_t i = 0; i < path.hops().size(); ++i) {
        lines.push_back(statisticsTextLine({{results::hopNumberText(static_cast<std::int32_t>(i)), 4},
                                            {addresses[i], addressWidth},
                                            {servers[i], serverWidth}},
                                           path.hops()[i], limited[i]));
        anyLimited = anyLimited || limited[i];
    }
    if (anyLimited) lines.push_back(std::string("(rate limit): ") + results::kRateLimitNote);
    return lines;
}

// The pause between two rounds of a watched trace, so a watch does not flood
// the path; Ctrl+C ends it at once.
constexpr int kRoundGapMs = 1000;

void waitBetweenRounds() {
    pollfd fd{interruptDescriptor(), POLLIN, 0};
    if (fd.fd >= 0) poll(&fd, 1, kRoundGapMs);
    else poll(nullptr, 0, kRoundGapMs);
}

}  // namespace

int runTraceCommand(CliContext& c, const CliArguments& a) {
    const Target t = splitTarget(a.targets.at(0));
    const std::uint16_t port = targetPort(t, c.catalogue);

    // The options override the stored settings; stored values are used as they stand.
    const TraceRequest settings = runSettings(c, a);

    TraceRequest request;
    request.host = t.host;
    request.timeoutMs = 1000;
    request.firstTtl = 1;
    request.portRangeGiven = false;
    request.firstPort = port;
    request.lastPort = 0;
    request.startFlag = 0;
    traceSettings::applyTo(settings, request);
    traceSettings::applyProbeOptions(settings, request, true);

    net::InetAddress destination;
    try {
        destination = net::InetAddress(t.host.c_str(), port, request.family);
    } catch (const net::SocketException& e) {
        return c.fail(hostFailureText(e, t.host), kExitUnresolved);
    }
    if (const std::string problem = sendingProblem(request, destination); !problem.empty())
        return c.fail(t.host + ": " + problem, kExitUsage);
    const std::uint16_t probedPort = port;
    const std::string address = destination.toString();
    const std::string service = results::serviceNameFor(probedPort, c.catalogue.portToName());

    // One round is the trace as the window runs it; more rounds (--cycles,
    // --watch) show the statistics of every hop instead of the rows as they come.
    const int roundLimit = a.watch ? INT_MAX : a.cycles.value_or(1);
    const bool watched = a.watch || roundLimit > 1;
    const bool csv = a.csv;
    const bool deferred = watched || csv;

    const auto beginDocument = [&](int rounds) {
        results::TraceDocumentHead head;
        head.target = t.host;
        head.address = address;
        head.port = probedPort;
        head.service = service;
        head.maxHops = request.hopCount;
        head.probesPerHop = request.probesPerHop;
        head.referenceMs = request.referenceTimeMs;
        if (watched) head.rounds = rounds;
        results::beginTraceDocument(c.json, head);
    };

    results::TraceRows rows;
    rows.setReferenceTime(request.referenceTimeMs);
    rows.setFirstTtl(request.firstTtl);
    rows.setBaselineRtt("");  // no port test ran before: the reference time is the baseline
    results::PathStatistics path;
    results::TraceRecord record(address);
    HopPrinter printer(c, rows, record, path, destination.isIpv6() ? 39 : 15, deferred);

    if (c.jsonOutput()) {
        if (!deferred) beginDocument(1);
    } else if (!csv) {
        c.print(results::traceHeaderText(t.host, address, std::to_string(probedPort), service));
    }
    printer.heading();

    const auto endDocument = [&](bool stopped, const std::string& error) {
        results::endTraceDocument(c.json, path, record, rows.destinationReached(), stopped, error);
    };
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
            const results::TraceChange change = rows.apply(e);
            if (results::isCaptureFailure(e)) c.noteCaptureProblem();
            path.apply(e);
            record.apply(e, change, rows);
            switch (change.kind) {
            case results::TraceChangeKind::Cleared:
                printer.restart();
                break;
            case results::TraceChangeKind::RowAppended:
                printer.printBefore(change.row);
                c.progress.show((watched ? roundLine(rounds + 1) + ": hop " : std::string("hop ")) +
                                std::to_string(change.row + 1) + " of at most " + maxHops);
                break;
            case results::TraceChangeKind::RowChanged:
                if (e.kind == EventKind::HopFinished) printer.printThrough(change.row);
                break;
            case results::TraceChangeKind::DestinationReached:
                printer.printThrough(change.row);
                return false;  // the destination answered: finish, as the window does
            case results::TraceChangeKind::None:
                if (e.kind == EventKind::TraceFinished) printer.printAll();
                break;
            }
            return true;
        });
        if (!end.started) break;  // nothing to count: the host or the helper failed
        ++rounds;
        if (end.interrupted) break;
        if (a.watch) {
            // Every round's state as it stands: a document per round, or the table redrawn.
            if (c.jsonOutput()) {
                beginDocument(rounds);
                printer.printAllNow();
                endDocument(false, "");
            } else if (!csv) {
                c.progress.clear();
                block.print(statisticsTable(path, record, roundLine(rounds)));
            }
        } else if (watched && !c.jsonOutput() && !csv && block.redrawsInPlace()) {
            c.progress.clear();
            block.print(statisticsTable(path, record, roundLine(rounds)));
        }
        if (rounds < roundLimit && !interruptRequested()) waitBetweenRounds();
        if (interruptRequested()) {
            end.interrupted = true;
            break;
        }
    }
    printer.printAll();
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
        results::writeTraceCsv(stdout, path, record);
        std::fflush(stdout);
    } else if (c.jsonOutput()) {
        // A watch wrote its rounds already; Ctrl+C closes it with one last document.
        if (deferred && (!a.watch || end.interrupted || rounds == 0)) {
            beginDocument(rounds);
            printer.printAllNow();
        }
        if (!a.watch || end.interrupted || rounds == 0) endDocument(end.interrupted, failed ? end.failureText : "");
    } else if (watched) {
        block.print(statisticsTable(path, record, roundLine(rounds)));
        if (end.interrupted) c.print(results::kStoppedByUser);
    } else if (end.interrupted) {
        c.print(formatString("%-4s %-*s %s", "", destination.isIpv6() ? 39 : 15, "", results::kStoppedByUser));
    } else if (!failed && end.started && !rows.destinationReached() && !rows.rows().empty() &&
               rows.rows().size() >= request.hopCount && record.reason(rows.rows().size() - 1).empty()) {
        // Every TTL up to the maximum was tried and the last hop gave no reason
        // of its own: say so, rather than end on a silent hop.
        c.print(formatString("Destination not reached within %u hops.", settings.hopCount));
    }
    return c.exitStatus();
}

}  // namespace cli
