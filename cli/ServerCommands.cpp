// test, list and add: server rows, filled by the same rules as the server list window.
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include <poll.h>

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/RunChecks.h"
#include "cli/StatisticsOutput.h"
#include "cli/TargetText.h"
#include "cli/TraceSession.h"
#include "net/AddressRules.h"
#include "net/InetAddress.h"
#include "net/SocketException.h"
#include "net/TextHelpers.h"
#include "results/CellText.h"
#include "results/PortText.h"
#include "results/ProbeRecord.h"
#include "results/ServerDocument.h"
#include "results/ServerRow.h"
#include "servers/CTolvaneDoc.h"
#include "servers/ListLock.h"
#include "settings/TraceSettings.h"
#include "trace/TCPTraceThread.h"

namespace cli {

namespace {

struct ServerLine {
    bool checked = true;
    std::string name;
    std::string host;      // what the test resolves: the name itself
    std::uint16_t port = 0;  // the target's port (0: none given); list rows take theirs from the cell
    results::ServerCells cells;
    std::optional<std::int64_t> meanMs;  // mean of the answered probes
    std::vector<results::ProbeRecord> probes;
    std::optional<std::string> error;  // why no test ran, or why it ended early
    std::optional<results::ServerRow> row;  // every round of the test adds to it
    bool tested = false;                    // a run began (TraceStarted)
    bool stopped = false;                   // Ctrl+C, SIGTERM or SIGHUP stopped its test
};

std::string utf8(const QString& text) { return text.toStdString(); }
QString qt(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

ServerLine lineOf(const CTCPService& s) {
    ServerLine line;
    line.checked = s.m_bEnabled;
    line.name = utf8(s.m_strName);
    line.host = line.name;
    line.cells.address = utf8(s.m_strAddress);
    line.cells.service = utf8(s.m_strService);
    line.cells.port = utf8(s.m_strPort);
    return line;
}

// Text form: a heading and one line per server, with the window's column titles.
class ServerTable {
public:
    // addressWidth: 15 fits dotted IPv4 addresses, 39 every IPv6 text.
    ServerTable(CliContext& context, bool withResults, int addressWidth = 15)
        : c_(context), withResults_(withResults), addressWidth_(addressWidth) {}

    void begin(const std::optional<std::string>& file) {
        if (c_.jsonOutput()) return results::beginServerDocument(c_.json, file);
        c_.print(columns("   ", "Name", "IP Address", "Service", "Port", "Status", "Round trip time ( ms )",
                         "Performance", "Loss"));
    }

    void add(const ServerLine& line) {
        if (c_.jsonOutput()) return addJson(line);
        const results::ServerCells& k = line.cells;
        std::string text = columns(line.checked ? "[x]" : "[ ]", line.name, k.address, k.service, k.port, k.status,
                                   k.rtt, k.performance, line.row ? results::lossText(line.row->statistics()) : "");
        // "Error" is never the whole answer: the reason follows on the line.
        if (withResults_ && !k.reason.empty()) text += "  (" + k.reason + ")";
        if (withResults_ && line.stopped) text += "  (stopped)";
        c_.print(text);
    }

    void end() {
        if (c_.jsonOutput()) results::endServerDocument(c_.json, withResults_, c_.interrupted());
    }

private:
    std::string columns(const std::string& check, const std::string& name, const std::string& address,
                        const std::string& service, const std::string& port, const std::string& status,
                        const std::string& rtt, const std::string& performance, const std::string& loss) const {
        std::string text = formatString("%s %-24s %-*s %-14s %5s", check.c_str(), name.c_str(), addressWidth_,
                                        address.c_str(), service.c_str(), port.c_str());
        if (withResults_)
            text += formatString("  %-7s  %22s  %-11s  %s", status.c_str(), rtt.c_str(), performance.c_str(),
                                 loss.c_str());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

    void addJson(const ServerLine& line) {
        results::ServerRecord r;
        r.checked = line.checked;
        r.name = line.name;
        r.cells = line.cells;
        // The port a test probes; none (null) for a saved row whose port names no port.
        if (line.port) r.port = line.port;
        else if (const auto choice = results::portOfRow(line.cells.port, c_.catalogue.nameToPort())) r.port = *choice.port;
        r.meanMs = line.meanMs;
        r.probes = line.probes;
        if (line.row) r.statistics = line.row->statistics();
        r.error = line.error;
        r.stopped = line.stopped;
        results::writeServer(c_.json, r, withResults_);
    }

    CliContext& c_;
    bool withResults_;
    int addressWidth_;
};

// The address column of a test's table: wide enough for IPv6 text when a
// target may resolve to it (an IPv6 literal, or -6).
int testAddressWidth(const CliArguments& a) {
    if (a.ipv6Only) return 39;
    for (const std::string& t : a.targets)
        if (t.find(':') != t.rfind(':')) return 39;  // two colons: an IPv6 literal
    return 15;
}

// The resolver's own words for a name the test could not use; the run itself
// resolves too, but reports nothing when it cannot. False when it failed.
// A destination no probe may go to, and a chosen device that does not reach
// the server, refuse the row here, before anything runs.
bool resolvesForTest(CliContext& c, ServerLine& line, const TraceRequest& settings) {
    if (!line.row) line.row.emplace(line.cells, c.catalogue.portToName());
    const auto refuse = [&](const std::string& problem, const std::string& said) {
        line.error = problem;
        line.row->fail(*line.error);
        line.cells = line.row->cells();
        c.error(said);
    };
    try {
        const net::InetAddress destination(line.host.c_str(), line.port, settings.family);
        std::string problem;
        if (const auto rule = net::destinationProblemOnThisHost(destination, !settings.interfaceName.empty()))
            problem = *rule;
        else
            problem = deviceProblem(settings, destination);
        if (problem.empty()) return true;
        refuse(problem, line.name + ": " + problem);
        c.noteRefusedRow();
        return false;
    } catch (const net::SocketException& e) {
        refuse(hostFailureText(e, line.host), hostFailureText(e, line.host));
        c.noteUnresolved();
        return false;
    }
}

TraceRequest testRequest(CliContext& c, const ServerLine& line, const TraceRequest& settings) {
    TraceRequest request = portTestRequest(line.host, line.port);
    request.referenceTimeMs = c.settings().referenceTimeMs;
    traceSettings::applyProbeOptions(settings, request, false);
    return request;
}

// One event of a line's test, by the window's cell rules; true for a result.
bool applyTestEvent(CliContext& c, ServerLine& line, const GUITraceEvent& e, bool laterRound) {
    if (e.kind == EventKind::TraceStarted) {
        line.tested = true;
        if (laterRound) return false;  // would clear what the earlier rounds found
    }
    // The reference time is read as each result is shown, as the window does.
    const bool result = line.row->apply(e, c.settings().referenceTimeMs) == results::ServerEventRole::Result;
    if (auto probe = results::probeRecordOf(e)) line.probes.push_back(*probe);
    if (results::isCaptureFailure(e)) c.noteCaptureProblem();
    return result;
}

// How a line's test ended: a stop, or the reason it could not run to its end.
void endTest(CliContext& c, ServerLine& line, const RunEnd& end) {
    results::ServerRow& row = *line.row;
    if (end.interrupted) {
        c.noteInterrupted();
        line.stopped = true;
    } else if (!end.failureText.empty()) {
        // The helper could not run, or died in the middle of the test.
        line.error = end.failureText;
        if (row.cells().status != results::kError) row.fail(end.failureText);
        c.error(line.name + ": " + end.failureText);
        c.noteRunFailed(end.started);
    }
    line.cells = row.cells();
    line.meanMs = row.meanMs();
}

// One port test as one server row runs it; a later round adds its probes to the
// same row, so the verdict and the statistics cover every round. False when it
// could not run.
bool testServer(CliContext& c, ServerLine& line, const std::string& progressNote, const TraceRequest& settings) {
    if (!resolvesForTest(c, line, settings)) return false;
    const bool laterRound = line.tested;
    if (laterRound) line.probes.clear();  // the document lists the probes of the latest round
    int results = 0;
    c.progress.show(progressNote + " " + line.name + ": connecting");
    const RunEnd end = TraceSession(testRequest(c, line, settings)).run([&](const GUITraceEvent& e) {
        if (applyTestEvent(c, line, e, laterRound)) {
            ++results;
            c.progress.show(progressNote + " " + line.name + ": " + std::to_string(results) + " of 3");
        }
        return true;
    });
    endTest(c, line, end);
    return true;
}

// The tests of several lines at once (--parallel), through one helper; each
// line ends as its own test ends, and onEnded(k) is called for lines[k] in
// list order, as soon as it and every line before it have ended, so the rows
// come out in list order.
void testServersAtOnce(CliContext& c, std::vector<ServerLine*>& lines, const TraceRequest& settings,
                       const std::function<void(std::size_t)>& onEnded) {
    std::vector<std::size_t> sent;  // lines[sent[j]] is the session's server j
    std::vector<TraceRequest> requests;
    std::vector<bool> ended(lines.size(), false);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (!resolvesForTest(c, *lines[k], settings)) {
            ended[k] = true;
            continue;
        }
        sent.push_back(k);
        requests.push_back(testRequest(c, *lines[k], settings));
    }
    std::size_t printed = 0;
    const auto printReady = [&] {
        for (; printed < lines.size() && ended[printed]; ++printed) onEnded(printed);
    };
    if (!requests.empty()) {
        const std::size_t atOnce = std::max<std::uint32_t>(1, settings.serversAtOnce);
        std::vector<bool> started(sent.size(), false);
        bool helperRan = false;  // some server's test began: a later failure is one in the middle of the run
        std::size_t done = 0;
        const bool interrupted = TraceSession::runMany(
            std::move(requests), atOnce,
            [&](std::size_t j, const GUITraceEvent& e) {
                if (e.kind == EventKind::TraceStarted) started[j] = helperRan = true;
                applyTestEvent(c, *lines[sent[j]], e, false);
            },
            [&](std::size_t j, const std::string& failure, bool stopped) {
                RunEnd end;
                end.started = started[j] || helperRan;
                end.interrupted = stopped && started[j];
                if (!stopped) end.failureText = failure;
                endTest(c, *lines[sent[j]], end);
                ended[sent[j]] = true;
                ++done;
                c.progress.show("[" + std::to_string(done) + "/" + std::to_string(sent.size()) + "] tested");
                printReady();
            });
        if (interrupted) c.noteInterrupted();
    }
    printReady();
}

// The pause between two rounds of a watched test; Ctrl+C ends it at once.
constexpr int kRoundGapMs = 1000;

void waitBetweenRounds() {
    pollfd fd{interruptDescriptor(), POLLIN, 0};
    if (fd.fd >= 0) poll(&fd, 1, kRoundGapMs);
    else poll(nullptr, 0, kRoundGapMs);
}

std::vector<std::string> statisticsTable(const std::vector<ServerLine>& lines, const std::string& roundLine) {
    std::vector<std::string> addresses;
    for (const ServerLine& l : lines) addresses.push_back(l.cells.address);
    const int addressWidth = columnWidth("IP Address", addresses);
    std::vector<std::string> table{roundLine, statisticsTextHeader({{"Name", 24}, {"IP Address", addressWidth}})};
    for (const ServerLine& l : lines) {
        const std::string label = l.cells.port.empty() ? l.name : l.name + ":" + l.cells.port;
        if (l.row)
            table.push_back(
                statisticsTextLine({{label, 24}, {l.cells.address, addressWidth}}, l.row->statistics(), false));
    }
    return table;
}

void writeCsv(const std::vector<ServerLine>& lines) {
    std::vector<results::ServerRecord> records;
    for (const ServerLine& l : lines) {
        results::ServerRecord r;
        r.name = l.name;
        r.cells = l.cells;
        if (l.row) r.statistics = l.row->statistics();
        records.push_back(std::move(r));
    }
    results::writeServerCsv(stdout, records);
    std::fflush(stdout);
}

std::string counter(std::size_t index, std::size_t total) {
    return "[" + std::to_string(index + 1) + "/" + std::to_string(total) + "]";
}

// Never probed on some other port: the row says why it was not probed.
void refuseRow(CliContext& c, ServerLine& line, const std::string& problem) {
    results::ServerRow refused(line.cells);
    refused.fail(problem);
    line.cells = refused.cells();
    line.error = problem;
    c.error(line.name + ": " + problem);
    c.noteRefusedRow();
}

// Loads an existing list; throws UsageError naming the problem.
std::vector<CTCPService> loadList(const std::string& path) {
    CTolvaneDoc doc;
    QString error;
    if (!doc.Load(qt(path), &error)) throw UsageError(utf8(error));
    return doc.Services();
}

}  // namespace

int runTestCommand(CliContext& c, const CliArguments& a) {
    // Every target is checked before the first test runs.
    std::vector<ServerLine> lines;
    for (const std::string& text : a.targets) {
        const Target t = splitTarget(text);
        ServerLine line;
        line.name = t.host;
        line.host = t.host;
        line.port = targetPort(t, c.catalogue);
        // The row holds the port from the start, as the window's new row does,
        // so a host that does not resolve still shows which port it was meant for.
        line.cells.port = std::to_string(line.port);
        lines.push_back(std::move(line));
    }
    const TraceRequest settings = runSettings(c, a);
    // One round tests each target once, as the window's list does; more rounds
    // (--count, --watch) add up per target and show the statistics.
    const int roundLimit = a.watch ? INT_MAX : a.count.value_or(1);
    const bool watched = a.watch || roundLimit > 1;
    const auto roundLine = [&](int rounds) {
        if (a.watch) return "Round " + std::to_string(rounds) + " (Ctrl+C ends)";
        return "Round " + std::to_string(rounds) + " of " + std::to_string(roundLimit);
    };
    const auto writeTable = [&] {
        ServerTable table(c, true, testAddressWidth(a));
        table.begin(std::nullopt);
        for (const ServerLine& line : lines) table.add(line);
        table.end();
    };
    if (!watched && !a.csv && settings.serversAtOnce > 1 && lines.size() > 1) {
        ServerTable table(c, true, testAddressWidth(a));
        table.begin(std::nullopt);
        std::vector<ServerLine*> all;
        for (ServerLine& line : lines) all.push_back(&line);
        // A target whose test never began after a stop is left out, as one at a time leaves it.
        testServersAtOnce(c, all, settings, [&](std::size_t k) {
            if (lines[k].tested || lines[k].error) table.add(lines[k]);
        });
        table.end();
        return c.exitStatus();
    }
    if (!watched && !a.csv) {
        ServerTable table(c, true, testAddressWidth(a));
        table.begin(std::nullopt);
        for (std::size_t i = 0; i < lines.size() && !c.interrupted(); ++i) {
            testServer(c, lines[i], counter(i, lines.size()), settings);
            table.add(lines[i]);
        }
        table.end();
        return c.exitStatus();
    }

    BlockPrinter block;
    int rounds = 0;
    while (rounds < roundLimit && !c.interrupted()) {
        bool anyTested = false;
        for (std::size_t i = 0; i < lines.size() && !c.interrupted(); ++i) {
            if (lines[i].error && !lines[i].tested) continue;  // it never resolved: no later round will
            testServer(c, lines[i], roundLine(rounds + 1) + " " + counter(i, lines.size()), settings);
            anyTested = anyTested || lines[i].tested;
        }
        if (!anyTested) break;
        ++rounds;
        if (interruptRequested()) c.noteInterrupted();
        if (c.interrupted()) break;
        if (a.watch && c.jsonOutput()) {
            writeTable();
        } else if (!a.csv && !c.jsonOutput() && (a.watch || block.redrawsInPlace())) {
            c.progress.clear();
            block.print(statisticsTable(lines, roundLine(rounds)));
        }
        if (rounds < roundLimit) waitBetweenRounds();
        if (interruptRequested()) c.noteInterrupted();
    }
    c.progress.clear();
    if (a.csv) {
        writeCsv(lines);
    } else if (c.jsonOutput()) {
        if (!a.watch || c.interrupted() || rounds == 0) writeTable();
    } else {
        block.print(statisticsTable(lines, roundLine(rounds)));
        writeTable();
    }
    return c.exitStatus();
}

int runListCommand(CliContext& c, const CliArguments& a) {
    const std::vector<CTCPService> services = loadList(a.file);
    const TraceRequest settings = runSettings(c, a);
    std::vector<std::string> savedAddresses;
    for (const CTCPService& s : services) savedAddresses.push_back(utf8(s.m_strAddress));
    ServerTable table(c, a.run, columnWidth("IP Address", savedAddresses));
    if (!a.csv) table.begin(a.file);
    const auto nameToPort = c.catalogue.nameToPort();
    // A list run goes through one helper and one capture per adapter, however
    // many servers are under test at once (one: the walk of one after another).
    if (a.run) {
        std::vector<ServerLine> lines;
        for (const CTCPService& s : services) lines.push_back(lineOf(s));
        std::vector<ServerLine*> tested;
        std::vector<std::size_t> testedAt;  // line index of tested[k]
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ServerLine& line = lines[i];
            if (!line.checked) continue;
            const results::PortChoice choice = results::portOfRow(line.cells.port, nameToPort);
            if (!choice) {
                refuseRow(c, line, choice.problem);
                continue;
            }
            line.port = *choice.port;
            tested.push_back(&line);
            testedAt.push_back(i);
        }
        // Rows go out in list order, each once every row above it is final;
        // CSV comes whole at the end.
        std::size_t shown = 0;
        testServersAtOnce(c, tested, settings, [&](std::size_t k) {
            for (; shown <= testedAt[k] && !a.csv; ++shown) table.add(lines[shown]);
        });
        c.progress.clear();
        if (a.csv) {
            writeCsv(lines);
            return c.exitStatus();
        }
        for (; shown < lines.size(); ++shown) table.add(lines[shown]);
        table.end();
        return c.exitStatus();
    }
    for (const CTCPService& s : services) table.add(lineOf(s));
    table.end();
    return c.exitStatus();
}

int runAddCommand(CliContext& c, const CliArguments& a) {
    const Target t = splitTarget(a.targets.at(0));
    const std::uint16_t port = targetPort(t, c.catalogue);

    // The window fills a new row's address, service and port from its test's
    // first event; the same rule applied to the resolved endpoint gives the same
    // cells, without sending anything.
    net::InetAddress endpoint;
    try {
        endpoint = net::InetAddress(t.host.c_str(), port);
    } catch (const net::SocketException& e) {
        return c.fail(hostFailureText(e, t.host) + " (nothing added)", kExitUnresolved);
    }
    GUITraceEvent started;
    started.kind = EventKind::TraceStarted;
    started.address = endpoint;
    started.port = port;
    results::ServerRow row({}, c.catalogue.portToName());
    row.apply(started, c.settings().referenceTimeMs);
    const results::ServerCells& k = row.cells();

    // A file that is not a list is refused before anything is made beside it.
    const bool listExists = QFileInfo::exists(qt(a.file)) || QFileInfo(qt(a.file)).isSymLink();
    if (listExists) loadList(a.file);
    // Read, append and write under the list's lock, so that adds at once each
    // find the rows the others added (the name resolved before: a slow resolver
    // never holds the others up).
    ListLock lock;
    if (const auto why = lock.acquire(a.file, tolvane_doc::kWriterPatience, interruptDescriptor())) {
        if (interruptRequested()) return 128 + interruptSignal();
        c.error("Cannot save \"" + a.file + "\": " + *why + " (nothing added)");
        return kExitNotWritten;
    }
    std::vector<CTCPService> services;
    if (listExists || QFileInfo::exists(qt(a.file))) services = loadList(a.file);
    services.emplace_back(!a.unchecked, qt(t.host), qt(k.address), qt(k.service), qt(k.port));

    QString error;
    if (!CTolvaneDoc::SaveRows(qt(a.file), services, &error)) {
        c.error(utf8(error) + " (nothing added)");
        return kExitNotWritten;
    }
    lock.release();

    ServerLine line = lineOf(services.back());
    ServerTable table(c, false);
    table.begin(a.file);
    table.add(line);
    table.end();
    return kExitOk;
}

}  // namespace cli
