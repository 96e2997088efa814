#include "probe/SendBudget.h"

#include "net/TextHelpers.h"

namespace probe {

std::optional<std::string> SendBudget::take(Clock::time_point now) {
    if (sent_ >= kFramesPerRun)
        return formatString("tolvane-probe: send budget spent: at most %u probes and resets per run", kFramesPerRun);
    // The frame kFramesPerSecond sends ago must be a second old or more.
    if (sent_ >= kFramesPerSecond && now - recent_[next_] < std::chrono::seconds(1))
        return formatString("tolvane-probe: send budget spent: at most %zu probes and resets per second",
                            kFramesPerSecond);
    recent_[next_] = now;
    next_ = (next_ + 1) % kFramesPerSecond;
    ++sent_;
    return std::nullopt;
}

}  // namespace probe
