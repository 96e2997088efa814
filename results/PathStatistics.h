// The statistics of every hop of a path over all rounds of a watched trace:
// each round is a new run whose events carry the hop index, and a new
// TraceStarted does not clear what earlier rounds measured.
//
//   results::PathStatistics path;
//   every event of every round: path.apply(e);
//   path.hop(i), path.rateLimited()[i]
#pragma once

#include <vector>

#include "results/ProbeStatistics.h"
#include "results/RateLimitReading.h"

namespace results {

class PathStatistics {
public:
    void apply(const GUITraceEvent& event);
    void clear() {
        hops_.clear();
        rounds_ = 0;
    }

    const std::vector<ProbeStatistics>& hops() const { return hops_; }
    // An empty record for a hop no probe reached yet.
    const ProbeStatistics& hop(int index) const;
    std::vector<bool> rateLimited() const { return readRateLimits(hops_); }
    // The runs that began (TraceStarted) since the last clear.
    int rounds() const { return rounds_; }

private:
    std::vector<ProbeStatistics> hops_;
    int rounds_ = 0;
};

}  // namespace results
