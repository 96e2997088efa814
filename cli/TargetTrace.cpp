#include "cli/TargetTrace.h"

#include "results/IcmpLimitText.h"

#include "cli/RunChecks.h"
#include "cli/StatisticsOutput.h"
#include "cli/TargetText.h"
#include "net/SocketException.h"
#include "net/TextHelpers.h"
#include "results/CellText.h"
#include "results/IcmpLimitText.h"
#include "results/ServiceName.h"
#include "results/StatisticsCells.h"
#include "settings/TraceSettings.h"
#include "trace/TCPTraceThread.h"

namespace cli {

TargetTrace::TargetTrace(CliContext& context, TraceBlock& block, const std::string& host, std::uint16_t port,
                         const TraceRequest& settings, bool deferred)
    : c_(context), out_(block), host_(host), port_(port), deferred_(deferred) {
    request_ = traceSettings::traceRouteRequest(host, port, settings);
    rows_.setReferenceTime(request_.referenceTimeMs);
    rows_.setFirstTtl(request_.firstTtl);
    rows_.setBaselineRtt("");  // no port test ran before: the reference time is the baseline
    if (request_.multipathConfidence != 0) multipath_.emplace(request_.multipathConfidence);
}

std::optional<TraceRefusal> TargetTrace::check() {
    try {
        destination_ = net::InetAddress(host_.c_str(), port_, request_.family);
    } catch (const net::SocketException& e) {
        return TraceRefusal{hostFailureText(e, host_), kExitUnresolved};
    }
    if (const std::string problem = sendingProblem(request_, destination_, c_.localSubnets()); !problem.empty())
        return TraceRefusal{host_ + ": " + problem, kExitUsage};
    address_ = destination_.toString();
    service_ = results::serviceNameFor(port_, c_.catalogue.portToName());
    record_ = results::TraceRecord(address_);
    return std::nullopt;
}

void TargetTrace::begin(std::optional<int> rounds) {
    if (c_.jsonOutput()) {
        results::TraceDocumentHead head;
        head.target = host_;
        head.address = address_;
        head.port = port_;
        head.service = service_;
        head.maxHops = request_.hopCount;
        head.probesPerHop = request_.probesPerHop;
        head.referenceMs = request_.referenceTimeMs;
        head.rounds = rounds;
        results::beginTraceDocument(out_.json(), head);
        return;
    }
    out_.print(results::traceHeaderText(host_, address_, std::to_string(port_), service_));
}

// A multipath trace's rows are its graph's, shown whole at its end; it ends
// when the walk does, not at the destination's first answer.
bool TargetTrace::applyMultipath(const GUITraceEvent& e) {
    if (results::isCaptureFailure(e)) c_.noteCaptureProblem();
    multipath_->apply(e);
    if (e.kind == EventKind::TraceFinished && !c_.jsonOutput() && !deferred_)
        for (const std::string& text : results::multipathText(*multipath_)) out_.print(text);
    return true;
}

void TargetTrace::heading() {
    if (multipath_) return;
    if (!c_.jsonOutput() && !deferred_) out_.print(line("Hop", "IP Address", "Server", "RTT", "Performance", "Loss"));
}

bool TargetTrace::apply(const GUITraceEvent& e, int* appended) {
    if (multipath_) return applyMultipath(e);
    if (e.kind == EventKind::IcmpBudget) {
        budgets_.push_back(e);
        // Every budget comes before the trace's first hop: the rows are read from all of them.
        std::vector<std::optional<IcmpBudget>> byRow;
        for (const GUITraceEvent& b : budgets_) {
            const auto row = static_cast<std::size_t>(b.probeIndex) - request_.firstTtl;
            if (byRow.size() <= row) byRow.resize(row + 1);
            byRow[row] = b.budget;
        }
        readings_ = results::readLoss(byRow);
        return true;
    }
    const results::TraceChange change = rows_.apply(e);
    if (results::isCaptureFailure(e)) c_.noteCaptureProblem();
    path_.apply(e);
    record_.apply(e, change, rows_);
    // Each hop row is written once, when it is complete: at its hopFinished,
    // when the destination answers, when the next hop starts or when the run
    // ends (a hop that ended on an engine message has no hopFinished).
    switch (change.kind) {
    case results::TraceChangeKind::Cleared:
        written_ = 0;
        break;
    case results::TraceChangeKind::RowAppended:
        writeBefore(change.row);
        if (appended) *appended = change.row;
        break;
    case results::TraceChangeKind::RowChanged:
        if (e.kind == EventKind::HopFinished) writeBefore(change.row + 1);
        break;
    case results::TraceChangeKind::DestinationReached:
        writeBefore(change.row + 1);
        return false;  // the destination answered: finish, as the window does
    case results::TraceChangeKind::None:
        if (e.kind == EventKind::TraceFinished) writeRemainingRows();
        break;
    }
    return true;
}

void TargetTrace::writeRemainingRows() { writeBefore(static_cast<int>(rows_.rows().size())); }

const results::LossReading* TargetTrace::readingOf(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= readings_.size()) return nullptr;
    const results::LossReading& r = readings_[static_cast<std::size_t>(row)];
    return r.kind == results::LossKind::NotMeasured ? nullptr : &r;
}

void TargetTrace::writeRowsNow() {
    for (int i = 0; i < static_cast<int>(rows_.rows().size()); ++i) writeRow(i);
}

void TargetTrace::endDocument(bool stopped, const std::string& error) {
    results::endTraceDocument(out_.json(), path_, record_, rows_.destinationReached() || reachedMultipath(), stopped,
                              error, multipath_ ? &*multipath_ : nullptr);
}

bool TargetTrace::reachedMultipath() const {
    if (!multipath_) return false;
    for (const results::MultipathHop& hop : multipath_->hops())
        for (const results::MultipathInterface& i : hop.interfaces)
            if (i.destination && i.address == address_) return true;
    return false;
}

void TargetTrace::endText(const RunEnd& end, std::uint32_t maxHops) {
    if (multipath_) {
        if (end.interrupted) out_.print(results::kStoppedByUser);
        else if (!reachedMultipath() && end.started && end.failureText.empty())
            out_.print(formatString("Destination not reached within %u hops.", maxHops));
        return;
    }
    const bool failed = !end.interrupted && !end.failureText.empty();
    if (end.interrupted) {
        out_.print(formatString("%-4s %-*s %s", "", addressWidth(), "", results::kStoppedByUser));
    } else if (!failed && end.started && !rows_.destinationReached() && !rows_.rows().empty() &&
               rows_.rows().size() >= request_.hopCount && record_.reason(rows_.rows().size() - 1).empty()) {
        // Every TTL up to the maximum was tried and the last hop gave no reason
        // of its own: say so, rather than end on a silent hop.
        out_.print(formatString("Destination not reached within %u hops.", maxHops));
    }
    if (!budgets_.empty()) out_.print("ICMP limits measured:");
    for (const GUITraceEvent& b : budgets_) {
        out_.print(formatString("%-4d %-*s %s, %u probes", b.probeIndex, addressWidth(),
                                b.address.isEmpty() ? "*" : b.address.toString().c_str(),
                                results::icmpLimitText(b.budget).c_str(), b.budget.probes));
    }
}

std::string TargetTrace::line(const std::string& hop, const std::string& address, const std::string& server,
                              const std::string& rtt, const std::string& performance, const std::string& loss) const {
    std::string text = formatString("%-4s %-*s %-40s %8s  %-11s  %s", hop.c_str(), addressWidth(), address.c_str(),
                                    server.c_str(), rtt.c_str(), performance.c_str(), loss.c_str());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A trace that looks for middleboxes: what changed at this hop and who
// answered in the server's place, each on a line of its own under the hop.
void TargetTrace::writeMarks(int index) {
    const auto row = static_cast<std::size_t>(index);
    const results::PathMarks& marks = record_.marks();
    const std::string indent = formatString("%-4s ", "");
    if (const std::string changed = marks.changedText(row); !changed.empty()) out_.print(indent + "changed: " + changed);
    if (marks.answeredInPlace(row)) out_.print(indent + "answered by: " + marks.answeredBy(row));
}

// Writes every row before `row` (exclusive) not written yet.
void TargetTrace::writeBefore(int row) {
    if (deferred_) return;
    while (written_ < row && written_ < static_cast<int>(rows_.rows().size())) writeRow(written_++);
}

void TargetTrace::writeRow(int index) {
    const results::HopCells& h = rows_.row(index);
    if (!c_.jsonOutput()) {
        // The share of this hop's probes that went unanswered, as the server rows show it.
        const results::ProbeStatistics& probes = path_.hop(index);
        std::string loss = probes.sent() > 0 ? results::lossText(probes) : "";
        if (const results::LossReading* r = readingOf(index)) loss += "  " + results::lossReadingText(*r);
        out_.print(line(h.hop, h.address, h.server, h.rtt, h.performance, loss));
        if (request_.middleboxes) writeMarks(index);
        return;
    }
    results::writeHop(out_.json(), rows_, index, record_.probes(index), readingOf(index), &record_.marks());
}

std::vector<std::string> traceStatisticsTable(const results::PathStatistics& path, const results::TraceRecord& record,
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

}  // namespace cli
