#include "trace/QuickPace.h"

#include <algorithm>
#include <cmath>

#include "base/MillisecondTimer.h"

void QuickPace::setRate(std::uint32_t rate) {
    rate_ = std::max<std::uint32_t>(rate, 1);
    capacity_ = std::max(1.0, rate_ / 100.0);
    tokens_ = capacity_;
    lastMs_ = thread::millisecondClock();
}

std::uint32_t QuickPace::timeoutMs(std::uint32_t waitMs) const {
    if (!seen_) return waitMs;
    const double t = std::clamp(smoothedMs_ + 4 * deviationMs_, kQuickFloorMs, static_cast<double>(waitMs));
    return static_cast<std::uint32_t>(t + 0.5);
}

void QuickPace::learn(double rttMs) {
    if (!seen_) {
        smoothedMs_ = rttMs;
        deviationMs_ = rttMs / 2;
        seen_ = true;
        return;
    }
    deviationMs_ = 0.75 * deviationMs_ + 0.25 * std::abs(smoothedMs_ - rttMs);
    smoothedMs_ = 0.875 * smoothedMs_ + 0.125 * rttMs;
}

bool QuickPace::ready() {
    refill();
    return tokens_ >= 1;
}

std::uint32_t QuickPace::msUntilReady() {
    refill();
    if (tokens_ >= 1) return 0;
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>((1 - tokens_) * 1000.0 / rate_ + 0.999));
}

void QuickPace::refill() {
    const std::uint32_t now = thread::millisecondClock();
    tokens_ = std::min(capacity_, tokens_ + static_cast<double>(now - lastMs_) * rate_ / 1000.0);
    lastMs_ = now;
}
