#include "cli/ServerRows.h"

#include <cstdio>

#include "cli/StatisticsOutput.h"
#include "net/TextHelpers.h"
#include "results/CellText.h"
#include "results/PortText.h"
#include "results/ServerDocument.h"
#include "servers/CTolvaneDoc.h"
#include "cli/CliArguments.h"

namespace cli {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

std::vector<CTCPService> loadList(const std::string& path) {
    CTolvaneDoc doc;
    QString error;
    if (!doc.Load(QString::fromStdString(path), &error)) throw UsageError(utf8(error));
    return doc.Services();
}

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

void ServerTable::begin(const std::optional<std::string>& file) {
    if (c_.jsonOutput()) return results::beginServerDocument(c_.json, file);
    c_.print(columns("   ", "Name", "IP Address", "Service", "Port", "Status", "Round trip time ( ms )",
                     "Performance", "Loss"));
}

void ServerTable::add(const ServerLine& line) {
    if (c_.jsonOutput()) return addJson(line);
    const results::ServerCells& k = line.cells;
    std::string text = columns(line.checked ? "[x]" : "[ ]", line.name, k.address, k.service, k.port, k.status,
                               k.rtt, k.performance, line.row ? results::lossText(line.row->statistics()) : "");
    // "Error" is never the whole answer: the reason follows on the line.
    if (withResults_ && !k.reason.empty()) text += "  (" + k.reason + ")";
    if (withResults_ && line.stopped) text += "  (stopped)";
    c_.print(text);
}

void ServerTable::end() {
    if (c_.jsonOutput()) results::endServerDocument(c_.json, withResults_, c_.interrupted());
}

std::string ServerTable::columns(const std::string& check, const std::string& name, const std::string& address,
                                 const std::string& service, const std::string& port, const std::string& status,
                                 const std::string& rtt, const std::string& performance,
                                 const std::string& loss) const {
    std::string text = formatString("%s %-24s %-*s %-14s %5s", check.c_str(), name.c_str(), addressWidth_,
                                    address.c_str(), service.c_str(), port.c_str());
    if (withResults_)
        text += formatString("  %-7s  %22s  %-11s  %s", status.c_str(), rtt.c_str(), performance.c_str(),
                             loss.c_str());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

void ServerTable::addJson(const ServerLine& line) { results::writeServer(c_.json, serverRecordOf(c_, line), withResults_); }

results::ServerRecord serverRecordOf(CliContext& c, const ServerLine& line) {
    results::ServerRecord r;
    r.checked = line.checked;
    r.name = line.name;
    r.cells = line.cells;
    // The port a test probes; none (null) for a saved row whose port names no port.
    if (line.port) r.port = line.port;
    else if (const auto choice = results::portOfRow(line.cells.port, c.catalogue.nameToPort())) r.port = *choice.port;
    r.meanMs = line.meanMs;
    r.probes = line.probes;
    if (line.row) r.statistics = line.row->statistics();
    r.error = line.error;
    r.stopped = line.stopped;
    return r;
}

std::vector<std::string> serverStatisticsTable(const std::vector<ServerLine>& lines, const std::string& roundLine) {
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

void writeServerLinesCsv(const std::vector<ServerLine>& lines) {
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

}  // namespace cli
