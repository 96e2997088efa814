// test, list and add: server rows, filled by the same rules as the server list window.
#include <QFileInfo>
#include <QString>

#include <climits>
#include <vector>

#include <poll.h>

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/RunChecks.h"
#include "cli/ServerRows.h"
#include "cli/ServerTests.h"
#include "cli/StatisticsOutput.h"
#include "cli/TargetText.h"
#include "cli/TraceTargets.h"
#include "net/InetAddress.h"
#include "net/SocketException.h"
#include "results/PortText.h"
#include "results/ServerRow.h"
#include "servers/CTolvaneDoc.h"
#include "servers/ListLock.h"
#include "trace/TCPTraceThread.h"

namespace cli {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }
QString qt(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The address column of a test's table: wide enough for IPv6 text when a
// target may resolve to it (an IPv6 literal, or -6).
int testAddressWidth(const CliArguments& a) {
    if (a.ipv6Only) return 39;
    for (const std::string& t : a.targets)
        if (t.find(':') != t.rfind(':')) return 39;  // two colons: an IPv6 literal
    return 15;
}

// The pause between two rounds of a watched test; Ctrl+C ends it at once.
constexpr int kRoundGapMs = 1000;

void waitBetweenRounds() {
    pollfd fd{interruptDescriptor(), POLLIN, 0};
    if (fd.fd >= 0) poll(&fd, 1, kRoundGapMs);
    else poll(nullptr, 0, kRoundGapMs);
}

std::string counter(std::size_t index, std::size_t total) {
    return "[" + std::to_string(index + 1) + "/" + std::to_string(total) + "]";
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
    if (!watched && !a.csv && (settings.serversAtOnce > 1 || settings.quickTest) && lines.size() > 1) {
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
            block.print(serverStatisticsTable(lines, roundLine(rounds)));
        }
        if (rounds < roundLimit) waitBetweenRounds();
        if (interruptRequested()) c.noteInterrupted();
    }
    c.progress.clear();
    if (a.csv) {
        writeServerLinesCsv(lines);
    } else if (c.jsonOutput()) {
        if (!a.watch || c.interrupted() || rounds == 0) writeTable();
    } else {
        block.print(serverStatisticsTable(lines, roundLine(rounds)));
        writeTable();
    }
    return c.exitStatus();
}

int runListCommand(CliContext& c, const CliArguments& a) {
    const std::vector<CTCPService> services = loadList(a.file);
    if (a.trace) {
        std::vector<TraceTarget> targets;
        for (const CTCPService& s : services) {
            const ServerLine line = lineOf(s);
            if (!line.checked) continue;
            const results::PortChoice choice = results::portOfRow(line.cells.port, c.catalogue.nameToPort());
            TraceTarget target{line.host, choice ? *choice.port : std::uint16_t(0), std::nullopt};
            // Never traced to some other port: the row's block says why.
            if (!choice) target.refusal = TraceRefusal{line.name + ": " + choice.problem, kExitUsage};
            targets.push_back(std::move(target));
        }
        return traceTargets(c, a, targets, a.file);
    }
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
            writeServerLinesCsv(lines);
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
