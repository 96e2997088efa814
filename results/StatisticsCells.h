// The texts of a row's statistics, as the optional columns of the windows, the
// command line's table and the tooltips show them. Times are milliseconds with
// two decimals when the engine measured microseconds, whole ms otherwise.
#pragma once

#include <string>

#include "results/ProbeStatistics.h"

namespace results {

// Follows the loss of a hop whose router limits its own answers.
inline constexpr const char* kRateLimitMarker = " (rate limit)";
// The row tooltip's reading of such a hop.
inline constexpr const char* kRateLimitNote =
    "The router limits its ICMP answers: later hops lose fewer probes, so this loss is not on the path.";

struct StatisticsCells {
    std::string sent;       // probes sent
    std::string answered;   // probes answered
    std::string loss;       // "33.3%", with kRateLimitMarker when the router limits its answers
    std::string last;       // ms
    std::string best;
    std::string mean;
    std::string worst;
    std::string stdDev;
    std::string jitter;
};

StatisticsCells statisticsCells(const ProbeStatistics& s, bool rateLimited);

// A tooltip line: "Sent 30, answered 16, loss 46.7%; best 0.10, mean 0.25, worst 1.20,
// stdev 0.05, jitter 0.04 ms", then the rate-limit note on a line of its own when marked.
std::string statisticsTooltip(const ProbeStatistics& s, bool rateLimited);

}  // namespace results
