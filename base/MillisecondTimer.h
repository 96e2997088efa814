// The 32-bit millisecond clock and a wrap-safe deadline/stopwatch over it.
// All arithmetic is modulo 2^32, so intervals stay right across the wrap.
// Tests replace the clock (and the sleep) to run timing paths without waiting.
#pragma once

#include <cstdint>
#include <functional>

namespace thread {

// Milliseconds of CLOCK_MONOTONIC, reduced modulo 2^32 (or the installed test clock).
std::uint32_t millisecondClock();
// Sleeps for the given milliseconds (or advances the installed test clock).
void sleepMilliseconds(std::uint32_t ms);

struct ClockHooks {
    std::function<std::uint32_t()> now;
    std::function<void(std::uint32_t)> sleep;
};
// Installs process-wide replacements; an empty hook restores the real one.
void setClockHooks(ClockHooks hooks);
// A test sleep is installed: waits must advance it rather than wait on descriptors.
bool hasClockHooks();

}  // namespace thread

class MillisecondTimer {
public:
    explicit MillisecondTimer(std::uint32_t durationMs)
        : start_(thread::millisecondClock()), duration_(durationMs) {}

    bool expired() const { return elapsed() >= duration_; }
    std::uint32_t remaining() const {
        const std::uint32_t e = elapsed();
        return e < duration_ ? duration_ - e : 0;
    }
    std::uint32_t elapsed() const { return thread::millisecondClock() - start_; }

private:
    std::uint32_t start_;     // clock reading at construction, ms
    std::uint32_t duration_;  // ms
};
