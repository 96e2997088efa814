// Loss and spread of the round-trip times of one row (a hop or a server) over
// every probe sent to it, across as many rounds as the front end runs.
//
//   results::ProbeStatistics s;
//   for each probe result event of the row: s.add(event);
//   s.lossPercent(), s.mean(), s.stdDev(), s.jitter() ...
//
// A lost probe has no round-trip time: it raises the loss and never counts as
// 0 ms in the times. Times are microseconds; an answer the engine measured only
// in whole milliseconds counts as rttMs × 1000, and usesMicroseconds() says
// whether every answer carried the kernel's microsecond time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "trace/GUITraceEvent.h"

namespace results {

class ProbeStatistics {
public:
    // Probe results (kinds 0 to 3) count; an engine message (kind 4) is no
    // probe on the wire and every other kind is no result: both are ignored.
    // Returns whether the event counted.
    bool add(const GUITraceEvent& event);
    static bool isProbeResult(const GUITraceEvent& event);
    void addAnswer(std::int64_t rttUs, bool measuredInUs = true);
    void addLoss() { ++sent_; }

    std::int64_t sent() const { return sent_; }
    std::int64_t answered() const { return answered_; }
    std::int64_t lost() const { return sent_ - answered_; }
    // 0 to 100; 0 when nothing was sent.
    double lossPercent() const;

    // No value before the first answer.
    std::optional<std::int64_t> last() const;   // µs
    std::optional<std::int64_t> best() const;   // µs
    std::optional<std::int64_t> worst() const;  // µs
    std::optional<double> mean() const;         // µs
    // Population standard deviation of the answered times, µs.
    std::optional<double> stdDev() const;
    // Mean absolute difference of consecutive answered probes, µs; needs two answers.
    std::optional<double> jitter() const;
    bool usesMicroseconds() const { return answered_ > 0 && allInUs_; }

private:
    std::int64_t sent_ = 0;
    std::int64_t answered_ = 0;
    std::int64_t last_ = 0;  // µs
    std::int64_t best_ = 0;
    std::int64_t worst_ = 0;
    // Welford's running mean and sum of squared deviations: no loss of
    // precision over a long watch.
    double mean_ = 0.0;
    double m2_ = 0.0;
    double jitterSum_ = 0.0;
    bool allInUs_ = true;
};

// A time in µs as the text rows show it: milliseconds with two decimals when
// the time was measured in µs ("12.34"), whole milliseconds otherwise ("12");
// empty for no value.
std::string millisecondsText(std::optional<double> us, bool microseconds);
// The loss as the rows show it: "0%", "33.3%", "100%"; empty when nothing was sent.
std::string lossText(const ProbeStatistics& s);

}  // namespace results
