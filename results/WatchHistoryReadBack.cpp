// The parts of a watch history read again from the file when they are shown:
// a target's hop statistics (loadHops) and a round's hop rows (pathOf).
#include "results/WatchHistory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "results/JsonCursor.h"
#include "results/WatchHistoryFields.h"

namespace results {
namespace {

using historyFields::fileError;
using historyFields::readStatistics;
using historyFields::text;

HistoryHop readHopStatistics(JsonCursor& in) {
    HistoryHop hop;
    std::string scratch;
    in.beginObject();
    while (auto key = in.nextKey(scratch)) {
        if (*key == "hop") hop.hop = static_cast<std::int32_t>(in.readInteger());
        else if (*key == "address") hop.address = text(in);
        else if (*key == "statistics") readStatistics(in, hop.meanMs, hop.lossPercent);
        else in.skipValue();
    }
    return hop;
}

// Calls item once per item of the array under key in a trace object, with the
// cursor on the item; the rest of the object is checked as strictly.
template <typename Item>
void eachItemOf(std::string_view traceObject, std::string_view key, Item item) {
    JsonCursor in(traceObject);
    std::string scratch;
    in.beginObject();
    while (auto name = in.nextKey(scratch)) {
        if (*name != key) {
            in.skipValue();
            continue;
        }
        in.beginArray();
        while (in.nextItem()) item(in);
    }
    in.expectEnd();
}

// The "statistics" of one trace object, by TTL.
std::vector<HistoryHop> hopStatisticsOf(std::string_view traceObject) {
    std::vector<HistoryHop> hops;
    eachItemOf(traceObject, "statistics", [&](JsonCursor& in) { hops.push_back(readHopStatistics(in)); });
    std::sort(hops.begin(), hops.end(), [](const HistoryHop& a, const HistoryHop& b) { return a.hop < b.hop; });
    return hops;
}

}  // namespace

std::vector<HopCells> WatchHistory::hopRowsOf(std::string_view traceObject) {
    std::vector<HopCells> rows;
    eachItemOf(traceObject, "hops", [&](JsonCursor& in) {
        HopCells& cells = rows.emplace_back();
        std::string scratch;
        in.beginObject();
        while (auto field = in.nextKey(scratch)) {
            if (*field == "hop_text") cells.hop = text(in);
            else if (*field == "address") cells.address = text(in);
            else if (*field == "server") cells.server = text(in);
            else if (*field == "rtt_text") cells.rtt = text(in);
            else if (*field == "performance_text") cells.performance = text(in);
            else in.skipValue();
        }
    });
    return rows;
}

// Spans of the history read again: from the text it was parsed from, or from
// the file, kept open while a target's rounds are read.
class WatchHistory::SpanReader {
public:
    explicit SpanReader(const WatchHistory& h) : h_(h) {
        if (h_.inMemory_) return;
        fd_ = ::open(h_.path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw HistoryError(fileError(h_.path_, "cannot open", errno));
    }
    ~SpanReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    SpanReader(const SpanReader&) = delete;
    SpanReader& operator=(const SpanReader&) = delete;

    // The bytes of a round's trace; shorter than asked when the file shrank.
    std::string traceOf(const TargetRound& r) {
        const std::uint64_t at = h_.rounds_.at(r.round).lineOffset + r.traceOffset;
        if (h_.inMemory_) return at < h_.memory_.size() ? h_.memory_.substr(at, r.traceLength) : std::string();
        std::string bytes(r.traceLength, '\0');
        const ssize_t got = ::pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at));
        if (got < 0) throw HistoryError(fileError(h_.path_, "cannot read", errno));
        bytes.resize(static_cast<std::size_t>(got));
        return bytes;
    }

private:
    const WatchHistory& h_;
    int fd_ = -1;
};

void WatchHistory::loadHops(std::size_t index) {
    HistoryTarget& target = targets_.at(index);
    if (target.hopsLoaded) return;
    SpanReader reader(*this);
    for (TargetRound& r : target.rounds) {
        if (!r.traced) continue;
        try {
            r.hops = hopStatisticsOf(reader.traceOf(r));
        } catch (const JsonError&) {
            r.hops.clear();  // the round stays, with no figures: the file changed or the line is spoilt
            ++target.unreadRounds;
        }
        // Without a port test the target's own figures are those of the trace's last hop.
        if (r.verdict.empty() && !r.hops.empty()) {
            r.rttMs = r.hops.back().meanMs;
            r.lossPercent = r.hops.back().lossPercent;
        }
    }
    target.hopsLoaded = true;
}

std::vector<HopCells> WatchHistory::pathOf(const HistoryTarget& target, std::size_t index) const {
    if (index >= target.rounds.size() || !target.rounds[index].traced) return {};
    const TargetRound& r = target.rounds[index];
    SpanReader reader(*this);
    try {
        const std::string object = reader.traceOf(r);
        if (object.size() != r.traceLength) throw JsonError("the file is shorter");
        return hopRowsOf(object);
    } catch (const JsonError& e) {
        throw HistoryError(path_ + " changed since it was opened: round " +
                           std::to_string(rounds_.at(r.round).number) + " cannot be read again (" + e.what() + ")");
    }
}

}  // namespace results
