// The watch's history: one JSON line per round appended to a file, each line
// written whole by one write(2) on a descriptor opened with O_APPEND, so a
// reader never sees half a round and watchers may share a file.
//
//   {"schema": 1, "kind": "tolvane-watch-round", "round": 1, "started": "…Z",
//    "ended": "…Z", "list": "servers.srt", "stopped": false, "servers": […], "traces": […]}
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace cli {

// UTC with milliseconds: "2026-12-21T16:00:00.123Z".
std::string utcTimeText(std::chrono::system_clock::time_point time);

struct HistoryRound {
    int round = 0;
    std::chrono::system_clock::time_point started, ended;
    std::string list;
    bool stopped = false;
    std::optional<std::string> servers;  // the JSON array, on one line
    std::optional<std::string> traces;   // the JSON array, on one line
};

// The round's line, "\n" at its end and nowhere else.
std::string historyLine(const HistoryRound& round);

// Appends line to the file at path (made 0644 when missing) in one write;
// the reason when it was not written whole.
std::optional<std::string> appendWhole(const std::string& path, const std::string& line);

}  // namespace cli
