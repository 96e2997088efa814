// What one round of a watch found, per target and per hop: the figures the
// metrics page shows and the alert rules read. Times are in seconds, losses
// as ratios (0 to 1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct TargetReading {
    std::string target;   // the row's name
    std::string address;  // dotted, or empty when it never resolved
    std::uint16_t port = 0;
    std::string verdict;  // "open", "closed", "filtered" (no answer), "error"
    std::string reason;   // why it is not open: "refused", "timeout", "no_route", …; empty when open
    std::optional<double> rttMin, rttMean, rttMax;
    double loss = 0;
    bool stopped = false;  // a signal stopped its test
};

struct HopReading {
    std::string address;  // empty: no router answered there
    std::optional<double> rttMean;
    double loss = 0;
    bool rateLimited = false;
};

struct PathReading {
    std::string target;
    std::string address;
    std::uint16_t port = 0;
    std::vector<HopReading> hops;
    bool reached = false;
    std::string error;  // why it was not traced
};

struct RoundReadings {
    std::vector<TargetReading> targets;  // the round's port tests
    std::vector<PathReading> paths;      // the round's traces
};

// A stable hash of a path's hop addresses (FNV-1a over "addr|addr|…", a hop
// with no answer as "*"), 32 bits so a metric's double holds it exactly.
std::uint32_t pathHash(const PathReading& path);

// The metric's reason for a port test that did not find the port open, from
// its status and the reason text of its row; empty for an open port.
std::string failureReason(const std::string& status, const std::string& reasonText, bool resolved);

// "open", "closed", "filtered" or "error", from a row's status cell.
std::string verdictOf(const std::string& status);

}  // namespace cli
