// A watcher's history file read back: one JSON object per line, one line per
// round ("kind": "tolvane-watch-round"), each holding that round's port tests
// ("servers") and traces ("traces") in the shapes tolvane-cli --json writes.
//
//   WatchHistory history = WatchHistory::open(path);   // throws HistoryError
//   for (const HistoryTarget& t : history.targets()) ...  // one per name, address and port
//   history.badLines();                                // lines skipped as unreadable
//   history.loadHops(i);                               // target i's hop statistics, before showing them
//   std::vector<HopCells> rows = history.pathOf(target, round);   // the hop rows of one trace
//
// A line that does not parse (a watcher killed mid-write), of another kind or
// of a schema we do not know is skipped and counted; the rest is kept. The file
// is read in slices side by side on a few threads. A trace's hop rows and
// statistics, most of a line, are only checked to close where they should: a
// target's hop statistics are read strictly when it is shown (loadHops), a
// round's hop rows when that round is (pathOf), both again from the file.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "results/TraceRows.h"

namespace results {

inline constexpr std::string_view kWatchRoundKind = "tolvane-watch-round";
// A line longer than this is not a round of ours, whatever it holds.
inline constexpr std::size_t kMaxHistoryLine = 256u << 20;

class HistoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HistoryRound {
    std::int64_t number = 0;     // "round"
    std::string started;         // "started", as written (UTC, ISO 8601)
    std::int64_t startedMs = 0;  // the same, in milliseconds since 1970
    bool stopped = false;        // the round was cut short
    std::uint64_t lineOffset = 0;  // where its line starts in the file, in bytes
};

// One hop of a traced round: the statistics the trace wrote for it.
struct HistoryHop {
    std::int32_t hop = 0;        // TTL
    float meanMs = -1;           // mean round-trip time in ms; -1: no answer
    float lossPercent = -1;      // -1: nothing sent
    std::string address;         // the router (or the destination) that answered
};

// A target in one round: its port test, its trace, or both.
struct TargetRound {
    std::size_t round = 0;       // index into WatchHistory::rounds()
    std::string verdict;         // the port test's "status" ("Open", "Timeout" …); empty without one
    std::string reason;          // the port test's "reason", when it gave one
    float rttMs = -1;            // the port test's mean, else (once loaded) the trace's last hop's; -1: none
    float lossPercent = -1;      // the same source as rttMs; -1: none
    bool traced = false;
    bool reached = false;        // the trace reached its destination
    std::vector<HistoryHop> hops;  // traced only, by TTL, once loadHops has read them
    std::uint32_t traceOffset = 0;   // the trace's object within its line, in bytes
    std::uint32_t traceLength = 0;
};

struct HistoryTarget {
    std::string name;            // the server's "name" or the trace's "target"
    std::string address;
    std::int64_t port = 0;
    std::vector<TargetRound> rounds;  // in file order; only the rounds it took part in
    bool hopsLoaded = false;          // loadHops has read the rounds' hop statistics
    std::size_t unreadRounds = 0;     // traced rounds whose statistics did not read then

    // "name:port", and the address after it when it differs from the name.
    std::string label() const;
};

class WatchHistory {
public:
    // Reads the whole file. Throws HistoryError naming the file when it cannot
    // be read, is empty, or holds no round we can read.
    static WatchHistory open(const std::string& path);
    // The same, from text in memory, which it keeps a copy of (path only names it in messages).
    static WatchHistory parse(std::string_view content, const std::string& path);

    const std::vector<HistoryRound>& rounds() const { return rounds_; }
    const std::vector<HistoryTarget>& targets() const { return targets_; }
    std::size_t badLines() const { return badLines_; }
    const std::string& path() const { return path_; }

    // Reads the hop statistics of targets()[index]'s traced rounds, once. A
    // round whose statistics do not read keeps no hops and counts in unreadRounds.
    // Throws HistoryError when the file can no longer be opened.
    void loadHops(std::size_t index);

    // The hop rows of the target's trace in its rounds()[index], as the trace
    // window shows them, read again from the file; empty without a trace. Throws
    // HistoryError when the file no longer holds that line as it was.
    std::vector<HopCells> pathOf(const HistoryTarget& target, std::size_t index) const;

    // Milliseconds since 1970 of a "YYYY-MM-DDTHH:MM:SS[.fff]Z" text; none for any other.
    static std::optional<std::int64_t> parseUtc(std::string_view text);
    // The hop rows of one trace object as --json trace writes it.
    static std::vector<HopCells> hopRowsOf(std::string_view traceObject);

private:
    class SpanReader;
    static WatchHistory index(std::string_view content, const std::string& path);

    std::string path_;
    std::string memory_;     // the text parse() was given; unused for a file
    bool inMemory_ = false;
    std::vector<HistoryRound> rounds_;
    std::vector<HistoryTarget> targets_;
    std::size_t badLines_ = 0;
};

}  // namespace results
