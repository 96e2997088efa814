// The hop rows of one trace route, driven by the run's events.
//
// Use, on the window thread, one TraceRows per trace window:
//
//   rows.setReferenceTime(request.referenceTimeMs);     // when the request is set
//   rows.setBaselineRtt(portTestRttText);               // after it (falls back to the reference)
//   while (!queue.empty()) {
//       results::TraceChange c = rows.apply(queue.pop());
//       Cleared: delete all list rows; RowAppended: append c.row and scroll to it;
//       RowChanged: copy rows.row(c.row) into list row c.row;
//       DestinationReached: copy the row, then finish the trace;
//   }
//   On a user stop: int r = rows.appendStoppedRow(); append list row r.
//   When the worker ended on its own: int r = rows.appendEndedEarlyRow(reason);
//   append list row r unless it is -1.
//   On a rerun: rows.clear(); delete all list rows.
//
// A hop's "RTT" is the mean of the round-trip times its routers answered: a probe
// that timed out has no round-trip time and does not count as 0 ms. The address
// turns into "**" once two different routers answer within the hop, and stays.
// The destination's own row shows the destination message with the round-trip
// time and performance of its answer, like any hop. A row that an engine message
// ended shows "  *  " and, in "Server", the message's reason with its sender.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trace/GUITraceEvent.h"

namespace results {

// The five cells of a hop row.
struct HopCells {
    std::string hop;          // "Hop": "%2d " of the hop number
    std::string address;      // "IP Address": router that answered, "**", or empty
    std::string server;       // "Server": host name, "Request timed out.", destination, reason or stop text
    std::string rtt;          // "RTT": mean in ms, "  *  " after an engine message, or empty
    std::string performance;  // "Performance": the bar's value, empty when there is none
};

enum class TraceChangeKind {
    None,                // nothing changed (kind 8, unknown kinds, events for rows that do not exist)
    Cleared,             // TraceStarted: every row removed
    RowAppended,         // HopStarted: row `row` added at the end
    RowChanged,          // row `row` has new texts
    DestinationReached,  // row `row` shows "Destination reached…"; the window finishes the trace
};

struct TraceChange {
    TraceChangeKind kind = TraceChangeKind::None;
    int row = -1;  // the row concerned; -1 for None and Cleared
};

class TraceRows {
public:
    void setReferenceTime(std::uint32_t referenceTimeMs) { referenceTimeMs_ = referenceTimeMs; }
    // The TTL of the first row (a trace may start past 1): rows are numbered by TTL.
    void setFirstTtl(std::uint32_t firstTtl) { firstTtl_ = firstTtl == 0 ? 1 : firstTtl; }
    std::uint32_t firstTtl() const { return firstTtl_; }
    // The port test's round-trip time text; empty, "0" or a text whose leading
    // integer is 0 (such as "*") means the reference time is the baseline.
    void setBaselineRtt(const std::string& text);

    TraceChange apply(const GUITraceEvent& event);

    // A last row whose "Server" reads "*** Trace stopped by user ***"; returns its index.
    int appendStoppedRow();
    // A run that ended before its first report (a host that does not resolve, a
    // helper that could not run) would leave an empty list that explains
    // nothing: a last row whose "Server" carries the worker's reason. Returns its
    // index, or -1 (no row) when the run reported anything or gave no reason.
    int appendEndedEarlyRow(const std::string& reason);
    void clear();

    const std::vector<HopCells>& rows() const { return rows_; }
    const HopCells& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    const std::string& baseline() const { return baseline_; }
    std::uint32_t referenceTime() const { return referenceTimeMs_; }

    // The destination answered (open or closed) since the last clear.
    bool destinationReached() const { return reached_; }
    bool destinationOpen() const { return reachedOpen_; }

private:
    struct HopState {
        std::int64_t rttSumMs = 0;  // answered probes of this hop
        std::int64_t answers = 0;
    };

    std::vector<HopCells> rows_;
    std::vector<HopState> state_;  // parallel to rows_
    std::string baseline_;
    std::uint32_t referenceTimeMs_ = 0;
    std::uint32_t firstTtl_ = 1;
    bool reached_ = false;
    bool reachedOpen_ = false;
    bool reported_ = false;  // an event of this run arrived since the last clear
};

}  // namespace results
