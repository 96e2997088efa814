// The watch's metrics in Prometheus's text exposition format (version 0.0.4):
// each family with its # HELP and # TYPE lines, label values escaped. The
// counters (rounds, failures by reason, path changes) live here across rounds.
//
//   WatchMetrics metrics;
//   metrics.addRound(readings, durationSeconds);
//   server.publish(metrics.text());
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "cli/WatchReadings.h"

namespace cli {

// A label value as the format wants it: backslash, double quote and line feed escaped.
std::string escapedLabelValue(const std::string& value);

class WatchMetrics {
public:
    void addRound(const RoundReadings& readings, double durationSeconds);
    std::string text() const;

private:
    using TargetKey = std::tuple<std::string, std::string, std::uint16_t>;  // target, address, port
    RoundReadings last_;
    double lastDuration_ = 0;
    std::int64_t rounds_ = 0;
    std::map<std::pair<TargetKey, std::string>, std::int64_t> failures_;  // (target, reason)
    std::map<TargetKey, std::uint32_t> lastHash_;                        // each target's latest path
    std::map<TargetKey, std::int64_t> pathChanges_;
};

}  // namespace cli
