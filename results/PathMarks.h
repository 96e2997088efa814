// What a trace that looks for middleboxes learns from its answers, row by row:
// the changes each hop's quotes show, blamed on the first hop where they
// appear (a later hop that quotes the same change is not blamed again), and
// who answered in the destination's place.
//
//   results::PathMarks marks;
//   every event: marks.apply(event, rows.firstTtl());
//   marks.changes(row);     // {"MSS 1460→1200"}: first seen at this row
//   marks.answeredBy(row);  // "reset from a device about 2 hops before the server"
//
// Who answered is read from the answer's TTL: taken back to the nearest usual
// initial TTL (64, 128, 255) it gives how many hops the answer came. A router
// nearer than the destination gives the return path's own skew; an answer
// that came no farther than that router came from a device before the server.
// Without a router's answer to measure against, nothing is said.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trace/GUITraceEvent.h"

namespace results {

// The hops an answer that arrived with this TTL travelled (64 - 61 + 1 = 4).
std::int32_t hopsTravelled(std::int32_t replyTtl);

class PathMarks {
public:
    void apply(const GUITraceEvent& event, std::uint32_t firstTtl);
    void clear();

    // Any answer carried marks since the last clear (a trace that looks for middleboxes).
    bool active() const { return active_; }
    // The changes first seen at this row, in the order they came.
    const std::vector<std::string>& changes(std::size_t row) const;
    // changes(row) in one cell: "MSS 1460→1200, SACK removed".
    std::string changedText(std::size_t row) const;
    // For the destination's row: "the server", "reset from a device about 2
    // hops before the server"; empty when it cannot be told (or another row).
    std::string answeredBy(std::size_t row) const;
    // True when answeredBy(row) names a device in the server's place.
    bool answeredInPlace(std::size_t row) const;

private:
    struct Row {
        std::vector<std::string> changes;
        std::int32_t routerTravelled = -1;  // a router's answer here: hops it came
        std::string answeredBy;
        bool inPlace = false;
    };
    Row& row(std::size_t index);
    void note(std::size_t index, const std::string& changes);
    void judgeAnswer(std::size_t index, std::uint32_t ttl, std::int32_t replyTtl, const char* what);

    std::vector<Row> rows_;
    std::vector<std::string> seen_;  // every change blamed so far
    std::string destination_;
    bool active_ = false;
};

}  // namespace results
