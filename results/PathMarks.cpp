#include "results/PathMarks.h"

#include <algorithm>

#include "net/TextHelpers.h"

namespace results {

std::int32_t hopsTravelled(std::int32_t replyTtl) {
    if (replyTtl <= 0 || replyTtl > 255) return -1;
    const std::int32_t initial = replyTtl <= 64 ? 64 : replyTtl <= 128 ? 128 : 255;
    return initial - replyTtl + 1;
}

void PathMarks::clear() {
    rows_.clear();
    seen_.clear();
    destination_.clear();
    active_ = false;
}

PathMarks::Row& PathMarks::row(std::size_t index) {
    if (rows_.size() <= index) rows_.resize(index + 1);
    return rows_[index];
}

const std::vector<std::string>& PathMarks::changes(std::size_t index) const {
    static const std::vector<std::string> none;
    return index < rows_.size() ? rows_[index].changes : none;
}

std::string PathMarks::changedText(std::size_t index) const {
    std::string text;
    for (const std::string& c : changes(index)) text += (text.empty() ? "" : ", ") + c;
    return text;
}

std::string PathMarks::answeredBy(std::size_t index) const {
    return index < rows_.size() ? rows_[index].answeredBy : std::string();
}

bool PathMarks::answeredInPlace(std::size_t index) const { return index < rows_.size() && rows_[index].inPlace; }

// "MSS 1460→1200; SACK removed": each change not blamed on an earlier hop is this hop's.
void PathMarks::note(std::size_t index, const std::string& changes) {
    Row& r = row(index);
    for (std::size_t at = 0; at < changes.size();) {
        std::size_t end = changes.find("; ", at);
        if (end == std::string::npos) end = changes.size();
        const std::string change = changes.substr(at, end - at);
        at = end + 2;
        if (change.empty() || std::find(seen_.begin(), seen_.end(), change) != seen_.end()) continue;
        seen_.push_back(change);
        r.changes.push_back(change);
    }
}

void PathMarks::judgeAnswer(std::size_t index, std::uint32_t ttl, std::int32_t replyTtl, const char* what) {
    Row& answer = row(index);
    const std::int32_t travelled = hopsTravelled(replyTtl);
    // The farthest router that answered before this row measures the return path.
    std::int32_t routerTtl = -1, routerTravelled = -1;
    for (std::size_t i = index; i-- > 0;) {
        if (rows_[i].routerTravelled < 0) continue;
        routerTtl = static_cast<std::int32_t>(ttl - (index - i));
        routerTravelled = rows_[i].routerTravelled;
        break;
    }
    if (travelled < 0 || routerTravelled < 0) return;
    if (travelled > routerTravelled) {
        answer.answeredBy = "the server";
        return;
    }
    // Where the server's answer would have come from, the router's skew applied.
    const std::int32_t expected = static_cast<std::int32_t>(ttl) - (routerTtl - routerTravelled);
    const std::int32_t before = std::max(1, expected - travelled);
    answer.inPlace = true;
    answer.answeredBy = formatString("%s from a device about %d hop%s before the server", what, before,
                                     before == 1 ? "" : "s");
}

void PathMarks::apply(const GUITraceEvent& e, std::uint32_t firstTtl) {
    if (e.kind == EventKind::TraceStarted) {
        clear();
        destination_ = e.address.toString();
        return;
    }
    if (e.replyTtl < 0 || e.hopIndex < 0) return;
    active_ = true;
    const auto index = static_cast<std::size_t>(e.hopIndex);
    const std::uint32_t ttl = firstTtl + static_cast<std::uint32_t>(e.hopIndex);
    note(index, e.changes);
    switch (e.kind) {
        case EventKind::HopReply: row(index).routerTravelled = hopsTravelled(e.replyTtl); break;
        case EventKind::PortOpen: judgeAnswer(index, ttl, e.replyTtl, "SYN/ACK"); break;
        case EventKind::PortClosed: judgeAnswer(index, ttl, e.replyTtl, "reset"); break;
        case EventKind::Message:
            if (e.address.toString() == destination_) judgeAnswer(index, ttl, e.replyTtl, "ICMP");
            break;
        default: break;
    }
}

}  // namespace results
