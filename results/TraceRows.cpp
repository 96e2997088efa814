#include "results/TraceRows.h"

#include "net/InetAddress.h"
#include "net/TextHelpers.h"
#include "results/CellText.h"
#include "results/Performance.h"

namespace results {

void TraceRows::setBaselineRtt(const std::string& text) { baseline_ = normaliseBaseline(text, referenceTimeMs_); }

void TraceRows::clear() {
    rows_.clear();
    state_.clear();
    reached_ = false;
    reachedOpen_ = false;
    reported_ = false;
}

int TraceRows::appendStoppedRow() {
    HopCells stopped;
    stopped.server = kStoppedByUser;
    rows_.push_back(std::move(stopped));
    state_.emplace_back();
    return static_cast<int>(rows_.size()) - 1;
}

int TraceRows::appendEndedEarlyRow(const std::string& reason) {
    if (reported_ || !rows_.empty() || reason.empty()) return -1;
    HopCells failed;
    failed.server = reason;
    rows_.push_back(std::move(failed));
    state_.emplace_back();
    return static_cast<int>(rows_.size()) - 1;
}

TraceChange TraceRows::apply(const GUITraceEvent& event) {
    if (event.kind == EventKind::TraceStarted) {
        clear();
        reported_ = true;
        return {TraceChangeKind::Cleared, -1};
    }
    reported_ = true;
    if (event.kind == EventKind::HopStarted) {
        HopCells row;
        row.hop = hopNumberText(event.hopIndex + static_cast<std::int32_t>(firstTtl_) - 1);
        rows_.push_back(std::move(row));
        state_.emplace_back();
        return {TraceChangeKind::RowAppended, static_cast<int>(rows_.size()) - 1};
    }

    // Every other kind changes the row of its hop, and only a row that exists.
    if (event.hopIndex < 0 || static_cast<std::size_t>(event.hopIndex) >= rows_.size()) return {};
    const int index = event.hopIndex;
    HopCells& row = rows_[static_cast<std::size_t>(index)];
    HopState& state = state_[static_cast<std::size_t>(index)];

    switch (event.kind) {
    case EventKind::ProbeTimedOut:
        row.server = kRequestTimedOut;
        return {TraceChangeKind::RowChanged, index};
    case EventKind::HopReply: {
        const std::string address = event.address.toString();
        const bool laterProbe = event.probeIndex > 0;
        if (laterProbe && !row.address.empty() && row.address != address)
            row.address = kChangingRouter;  // "**" differs from every address, so it stays
        else
            row.address = address;
        state.rttSumMs += event.rttMs;
        state.answers += 1;
        const std::int64_t mean = state.rttSumMs / state.answers;
        row.rtt = formatString("%ld", static_cast<long>(mean));
        row.performance = performanceText(hopPerformance(mean, baseline_, referenceTimeMs_));
        return {TraceChangeKind::RowChanged, index};
    }
    case EventKind::PortOpen:
    case EventKind::PortClosed: {
        row.address = event.address.toString();
        state.rttSumMs += event.rttMs;
        state.answers += 1;
        const std::int64_t mean = state.rttSumMs / state.answers;
        row.rtt = formatString("%ld", static_cast<long>(mean));
        row.performance = performanceText(hopPerformance(mean, baseline_, referenceTimeMs_));
        reached_ = true;
        reachedOpen_ = event.kind == EventKind::PortOpen;
        row.server = reachedOpen_ ? kReachedOpen : kReachedClosed;
        return {TraceChangeKind::DestinationReached, index};
    }
    case EventKind::Message:
        row.rtt = kHopNoTime;
        row.performance.clear();
        if (!event.address.isEmpty()) row.address = event.address.toString();
        row.server = event.reason.empty() ? event.text : event.reason;
        return {TraceChangeKind::RowChanged, index};
    case EventKind::HopFinished:
        row.server = row.address.empty() ? std::string(kRequestTimedOut) : event.text;
        return {TraceChangeKind::RowChanged, index};
    default:
        return {};
    }
}

}  // namespace results
