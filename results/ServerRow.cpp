#include "results/ServerRow.h"

#include <utility>

#include "net/InetAddress.h"
#include "net/TextHelpers.h"
#include "results/CellText.h"
#include "results/Performance.h"

namespace results {

ServerRow::ServerRow(ServerCells cells, CatalogueLookup catalogue)
    : cells_(std::move(cells)), catalogue_(std::move(catalogue)) {}

void ServerRow::clearResults() {
    cells_.status.clear();
    cells_.rtt.clear();
    cells_.performance.clear();
    cells_.reason.clear();
    rttSumMs_ = 0;
    answers_ = 0;
    statistics_ = {};
}

void ServerRow::fail(const std::string& reason) {
    cells_.status = kError;
    cells_.rtt.clear();
    cells_.performance.clear();
    cells_.reason = reason;
}

std::optional<std::int64_t> ServerRow::meanMs() const {
    if (answers_ == 0) return std::nullopt;
    return rttSumMs_ / answers_;
}

ServerEventRole ServerRow::apply(const GUITraceEvent& event, std::uint32_t referenceTimeMs) {
    switch (event.kind) {
    case EventKind::ProbeTimedOut:
    case EventKind::HopReply:  // a TTL-128 probe that expired on the way never reached the port
        statistics_.addLoss();
        if (answers_ > 0) return ServerEventRole::Result;  // the port answered: its verdict stands
        cells_.status = kTimeout;
        cells_.rtt = kNoTime;
        cells_.performance.clear();
        return ServerEventRole::Result;
    case EventKind::PortOpen:
    case EventKind::PortClosed: {
        statistics_.add(event);
        rttSumMs_ += event.rttMs;
        answers_ += 1;
        const std::int64_t mean = rttSumMs_ / answers_;
        cells_.rtt = formatString("%ld", static_cast<long>(mean));
        cells_.performance = performanceText(serverPerformance(mean, referenceTimeMs));
        cells_.status = event.kind == EventKind::PortOpen ? kOpen : kClosed;
        return ServerEventRole::Result;
    }
    case EventKind::Message:  // the cell says "Error"; the reason says why
        cells_.status = kError;
        cells_.reason = event.reason.empty() ? event.text : event.reason;
        return ServerEventRole::Result;
    case EventKind::HopStarted:
        return ServerEventRole::Ignored;
    case EventKind::TraceStarted:
        cells_.address = event.address.toString();
        cells_.port = formatString("%d", static_cast<int>(event.port));
        cells_.service = serviceNameFor(event.port, catalogue_);
        clearResults();
        return ServerEventRole::Started;
    default:
        return ServerEventRole::CompletionCheck;
    }
}

}  // namespace results
