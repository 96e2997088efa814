// What the quick tests of one run share: the time-out learnt from the round
// trips seen (a smoothed round trip plus four deviations, as TCP and nmap
// keep it) and the send budget (a bucket of probes refilled at `rate` a
// second, holding 10 ms of them).
#pragma once

#include <cstdint>

// A quick test's time-out is never shorter than this, however fast the answers.
constexpr double kQuickFloorMs = 100;
constexpr std::uint32_t kQuickTries = 3;  // the first SYN and at most two more

class QuickPace {
public:
    void setRate(std::uint32_t rate);

    // The time-out of the next probe, ms: the wait until a round trip is seen.
    std::uint32_t timeoutMs(std::uint32_t waitMs) const;
    void learn(double rttMs);

    bool ready();
    void take() { tokens_ -= 1; }
    // How long until the next probe may leave, ms (at least 1).
    std::uint32_t msUntilReady();

private:
    void refill();

    std::uint32_t rate_ = 1;
    double capacity_ = 1;
    double tokens_ = 1;
    std::uint32_t lastMs_ = 0;
    bool seen_ = false;
    double smoothedMs_ = 0;
    double deviationMs_ = 0;
};
