// One target's trace for the command line: its request, the checks before
// anything is sent, and its rows filled by the same rules as the trace window
// and written to its block as they become complete (text, or the JSON
// document's hops).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliContext.h"
#include "cli/TraceBlock.h"
#include "cli/TraceSession.h"
#include "net/InetAddress.h"
#include "results/MultipathGraph.h"
#include "results/LossReading.h"
#include "results/PathStatistics.h"
#include "results/TraceDocument.h"
#include "results/TraceRows.h"
#include "trace/TraceRequest.h"

namespace cli {

// Why a target was not traced: the text (said on standard error as it stands)
// and the exit status it stands for.
struct TraceRefusal {
    std::string text;
    int status;
};

class TargetTrace {
public:
    // deferred: rows are written only by writeRowsNow() (watched rounds show a table instead).
    TargetTrace(CliContext& context, TraceBlock& block, const std::string& host, std::uint16_t port,
                const TraceRequest& settings, bool deferred);

    // Resolves the host and checks where probes may go; none when it may be traced.
    std::optional<TraceRefusal> check();

    // The text heading (target line and column titles), or the document's head
    // (rounds: for watched traces).
    void begin(std::optional<int> rounds = std::nullopt);
    // The column titles of the text table (after begin's target line).
    void heading();
    // One event; false when the trace is done (the destination answered).
    // The row the event added, when it added one, goes to appended.
    bool apply(const GUITraceEvent& e, int* appended = nullptr);
    // A new round begins (--cycles, --watch).
    void writeRemainingRows();
    void writeRowsNow();
    void endDocument(bool stopped, const std::string& error);
    // The line a text trace ends on when it did not reach the destination:
    // stopped, or every TTL tried without an answer; nothing otherwise.
    void endText(const RunEnd& end, std::uint32_t maxHops);

    const TraceRequest& request() const { return request_; }
    const std::string& host() const { return host_; }
    bool isIpv6() const { return destination_.isIpv6(); }
    const results::PathStatistics& path() const { return path_; }
    const results::TraceRecord& record() const { return record_; }
    // --rate-limits: each hop's reading (empty otherwise).
    const std::vector<results::LossReading>& readings() const { return readings_; }

private:
    std::string line(const std::string& hop, const std::string& address, const std::string& server,
                     const std::string& rtt, const std::string& performance, const std::string& loss) const;
    void writeBefore(int row);
    bool applyMultipath(const GUITraceEvent& e);
    bool reachedMultipath() const;
    void writeRow(int index);
    void writeMarks(int index);
    // The hop's reading of a rate-limits run; null when it has none.
    const results::LossReading* readingOf(int row) const;
    int addressWidth() const { return destination_.isIpv6() ? 39 : 15; }

    CliContext& c_;
    TraceBlock& out_;
    std::string host_;
    std::uint16_t port_;
    TraceRequest request_;
    bool deferred_;
    net::InetAddress destination_;
    std::string address_;
    std::string service_;
    results::TraceRows rows_;
    results::PathStatistics path_;
    results::TraceRecord record_;
    std::optional<results::MultipathGraph> multipath_;  // a multipath trace: its graph, shown at its end
    int written_ = 0;  // rows of this round written so far
    std::vector<GUITraceEvent> budgets_;  // --rate-limits: each router's, in TTL order
    std::vector<results::LossReading> readings_;  // by hop row, from budgets_
};

// The compact statistics of a watched trace, headed by roundLine.
std::vector<std::string> traceStatisticsTable(const results::PathStatistics& path, const results::TraceRecord& record,
                                              const std::string& roundLine);

}  // namespace cli
