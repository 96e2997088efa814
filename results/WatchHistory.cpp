#include "results/WatchHistory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "results/JsonCursor.h"
#include "results/JsonWriter.h"
#include "results/WatchHistoryFields.h"

namespace results {
namespace {

using historyFields::fileError;
using historyFields::readStatistics;
using historyFields::text;

// A target as one line names it, with what that line says of it.
struct LineTarget {
    std::string name;
    std::string address;
    std::int64_t port = 0;
    TargetRound data;
};

struct ParsedLine {
    bool ok = false;
    HistoryRound round;
    std::vector<LineTarget> targets;
};

LineTarget readServer(JsonCursor& in) {
    LineTarget t;
    std::string scratch;
    in.beginObject();
    while (auto key = in.nextKey(scratch)) {
        if (*key == "name") t.name = text(in);
        else if (*key == "address") t.address = text(in);
        else if (*key == "port") t.port = in.readInteger();
        else if (*key == "status") t.data.verdict = text(in);
        else if (*key == "reason") t.data.reason = text(in);
        else if (*key == "statistics") readStatistics(in, t.data.rttMs, t.data.lossPercent);
        else if (*key == "probes") in.skipBalanced();  // not shown
        else in.skipValue();
    }
    return t;
}

// A trace as the file is opened: whose it is and where it stands. Its hop
// rows and statistics, most of the line, are only checked to close here; they
// are read strictly when the target is shown (hopStatisticsOf, hopRowsOf).
LineTarget readTrace(JsonCursor& in) {
    LineTarget t;
    t.data.traced = true;
    const std::size_t start = (in.peek(), in.offset());
    std::string scratch;
    in.beginObject();
    while (auto key = in.nextKey(scratch)) {
        if (*key == "target") t.name = text(in);
        else if (*key == "address") t.address = text(in);
        else if (*key == "port") t.port = in.readInteger();
        else if (*key == "reached") t.data.reached = in.readBool();
        else if (*key == "hops" || *key == "statistics") in.skipBalanced();
        else in.skipValue();
    }
    t.data.traceOffset = static_cast<std::uint32_t>(start);
    t.data.traceLength = static_cast<std::uint32_t>(in.offset() - start);
    return t;
}

// A port test and a trace of the same target in one round make one TargetRound.
void addTo(std::vector<LineTarget>& targets, LineTarget t) {
    for (LineTarget& have : targets) {
        if (have.name != t.name || have.address != t.address || have.port != t.port) continue;
        TargetRound& d = have.data;
        if (t.data.traced) {
            d.traced = true;
            d.reached = t.data.reached;
            d.traceOffset = t.data.traceOffset;
            d.traceLength = t.data.traceLength;
        } else {
            d.verdict = std::move(t.data.verdict);
            d.reason = std::move(t.data.reason);
            d.rttMs = t.data.rttMs;
            d.lossPercent = t.data.lossPercent;
        }
        return;
    }
    targets.push_back(std::move(t));
}

ParsedLine parseLine(std::string_view line, std::uint64_t offset) {
    ParsedLine out;
    out.round.lineOffset = offset;
    try {
        JsonCursor in(line);
        std::string scratch;
        bool schema = false, kind = false, round = false, started = false;
        in.beginObject();
        while (auto key = in.nextKey(scratch)) {
            if (*key == "schema") {
                schema = in.readInteger() == kJsonSchemaVersion;
            } else if (*key == "kind") {
                kind = in.readString(scratch) == kWatchRoundKind;
            } else if (*key == "round") {
                out.round.number = in.readInteger();
                round = true;
            } else if (*key == "started") {
                out.round.started = in.readString();
                const auto ms = WatchHistory::parseUtc(out.round.started);
                out.round.startedMs = ms.value_or(0);
                started = ms.has_value();
            } else if (*key == "stopped") {
                out.round.stopped = in.readBool();
            } else if (*key == "servers") {
                in.beginArray();
                while (in.nextItem()) addTo(out.targets, readServer(in));
            } else if (*key == "traces") {
                in.beginArray();
                while (in.nextItem()) addTo(out.targets, readTrace(in));
            } else {
                in.skipValue();
            }
        }
        in.expectEnd();
        out.ok = schema && kind && round && started;
    } catch (const JsonError&) {
        out.ok = false;
    }
    if (!out.ok) out.targets.clear();
    return out;
}

}  // namespace

std::string HistoryTarget::label() const {
    std::string s = name + ":" + std::to_string(port);
    if (!address.empty() && address != name) s += " (" + address + ")";
    return s;
}

std::optional<std::int64_t> WatchHistory::parseUtc(std::string_view t) {
    auto num = [&](std::size_t at, std::size_t n) -> std::optional<int> {
        if (at + n > t.size()) return std::nullopt;
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (t[i] < '0' || t[i] > '9') return std::nullopt;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return std::nullopt;
    const auto year = num(0, 4), month = num(5, 2), day = num(8, 2);
    const auto hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    std::size_t at = 19;
    int millis = 0;
    if (t[at] == '.') {
        std::size_t digits = 0;
        for (++at; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at, ++digits)
            if (digits < 3) millis = millis * 10 + (t[at] - '0');
        if (digits == 0) return std::nullopt;
        for (std::size_t d = digits; d < 3; ++d) millis *= 10;
    }
    if (at + 1 != t.size() || t[at] != 'Z') return std::nullopt;
    // Days since 1970 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
    const int y = *year - (*month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int mp = (*month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + *day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    return ((days * 24 + *hour) * 60 + *minute) * 60000 + static_cast<std::int64_t>(*second) * 1000 + millis;
}

WatchHistory WatchHistory::parse(std::string_view content, const std::string& path) {
    WatchHistory h = index(content, path);
    h.memory_.assign(content);
    h.inMemory_ = true;
    return h;
}

WatchHistory WatchHistory::index(std::string_view content, const std::string& path) {
    // The file in a few slices side by side, each the lines that start in it:
    // finding the lines touches every page as much as reading them does.
    struct Slice {
        std::vector<ParsedLine> lines;
        std::size_t tooLong = 0;
    };
    const std::size_t size = content.size();
    const unsigned threads = static_cast<unsigned>(
        std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), size >> 20), 1, 8));
    std::vector<Slice> slices(threads);
    auto lineStartAtOrAfter = [&](std::size_t at) -> std::size_t {
        if (at == 0) return 0;
        const void* nl = std::memchr(content.data() + at - 1, '\n', size - (at - 1));
        return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - content.data()) + 1 : size;
    };
    auto readSlice = [&](unsigned part) {
        Slice& out = slices[part];
        const std::size_t end = lineStartAtOrAfter(size * (part + 1) / threads);
        for (std::size_t at = lineStartAtOrAfter(size * part / threads); at < end;) {
            const void* nl = std::memchr(content.data() + at, '\n', size - at);
            const std::size_t stop = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - content.data()) : size;
            const std::string_view line = content.substr(at, stop - at);
            if (line.size() > kMaxHistoryLine) ++out.tooLong;
            else if (line.find_first_not_of(" \t\r") != std::string_view::npos) out.lines.push_back(parseLine(line, at));
            at = stop + 1;
        }
    };
    std::vector<std::thread> workers;
    for (unsigned part = 1; part < threads; ++part) workers.emplace_back(readSlice, part);
    readSlice(0);
    for (std::thread& w : workers) w.join();

    WatchHistory h;
    h.path_ = path;
    std::unordered_map<std::string, std::size_t> byKey;
    std::size_t badLines = 0;
    for (Slice& slice : slices) badLines += slice.tooLong;
    for (Slice& slice : slices) {
        for (ParsedLine& p : slice.lines) {
            if (!p.ok) {
                ++badLines;
                continue;
            }
            const std::size_t round = h.rounds_.size();
            h.rounds_.push_back(std::move(p.round));
            for (LineTarget& t : p.targets) {
                std::string key = t.name + '\n' + t.address + '\n' + std::to_string(t.port);
                auto [it, added] = byKey.try_emplace(std::move(key), h.targets_.size());
                if (added) h.targets_.push_back({t.name, t.address, t.port, {}});
                t.data.round = round;
                h.targets_[it->second].rounds.push_back(std::move(t.data));
            }
        }
    }
    h.badLines_ = badLines;
    if (h.rounds_.empty())
        throw HistoryError(path + " is not a watch history: none of its " + std::to_string(badLines) +
                           " lines is a round of tolvane-cli watch --history");
    return h;
}

WatchHistory WatchHistory::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw HistoryError(fileError(path, "cannot open", errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw HistoryError(fileError(path, "cannot read", error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw HistoryError(path + " is not a file");
    }
    if (st.st_size == 0) {
        ::close(fd);
        throw HistoryError(path + " is empty: a watch history holds one line per round");
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int error = errno;
    ::close(fd);
    if (map == MAP_FAILED) throw HistoryError(fileError(path, "cannot read", error));
    // Read once, front to back, by several threads: let the kernel read ahead.
    ::madvise(map, size, MADV_WILLNEED);
    struct Unmap {
        void* at;
        std::size_t size;
        ~Unmap() { ::munmap(at, size); }
    } unmap{map, size};
    return index(std::string_view(static_cast<const char*>(map), size), path);
}

}  // namespace results
