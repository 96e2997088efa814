// The round-trip times of one row's probes as the kernel's time stamps measured
// them, for the row's tooltip: the cells keep whole milliseconds, the tooltip
// says "Round trips 0.134, 0.120, 0.141 ms; mean 0.132 ms".
//
//   results::PreciseRoundTrips times;
//   times.add(event);            // every event of the row; only answers with rttUs count
//   tooltip = times.text();      // empty until an answer carried a time
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trace/GUITraceEvent.h"

namespace results {

class PreciseRoundTrips {
public:
    // An answer (a router's or the destination's) with a measured rttUs counts;
    // returns whether it did.
    bool add(const GUITraceEvent& event);
    void clear() { timesUs_.clear(); }
    const std::vector<std::int64_t>& timesUs() const { return timesUs_; }
    std::string text() const;

private:
    std::vector<std::int64_t> timesUs_;
};

// µs as milliseconds with three decimals: 134 -> "0.134", 20117 -> "20.117".
std::string preciseMillisecondsText(double us);

}  // namespace results
