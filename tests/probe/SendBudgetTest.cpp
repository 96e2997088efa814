#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "probe/SendBudget.h"

namespace {

using probe::SendBudget;
using std::chrono::microseconds;
using std::chrono::milliseconds;

const SendBudget::Clock::time_point kStart{};

// Frames at the given spacing until one is refused: how many went, and why the next did not.
struct Spent {
    std::uint32_t sent = 0;
    std::string refusal;
};

Spent sendUntilRefused(microseconds spacing, std::uint32_t most) {
    SendBudget budget;
    Spent spent;
    for (; spent.sent < most; ++spent.sent) {
        if (auto problem = budget.take(kStart + spacing * spent.sent)) {
            spent.refusal = *problem;
            break;
        }
    }
    return spent;
}

}  // namespace

TEST(SendBudget, LimitsFramesPerSecondAndPerRun) {
    const std::string perSecond = "tolvane-probe: send budget spent: at most 8192 probes and resets per second";
    const std::string perRun = "tolvane-probe: send budget spent: at most 32768 probes and resets per run";
    const struct {
        const char* name;
        microseconds spacing;
        std::uint32_t sent;
        std::string refusal;
    } cases[] = {
        {"one burst", microseconds(0), probe::kFramesPerSecond, perSecond},
        {"10000 a second", microseconds(100), probe::kFramesPerSecond, perSecond},
        // 8192 frames 122 us apart take just under a second; 123 us apart, just over.
        {"just faster than the share", microseconds(122), probe::kFramesPerSecond, perSecond},
        {"just slower than the share", microseconds(123), probe::kFramesPerRun, perRun},
        {"a frame each millisecond", microseconds(1000), probe::kFramesPerRun, perRun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Spent spent = sendUntilRefused(c.spacing, probe::kFramesPerRun + 10);
        EXPECT_EQ(spent.sent, c.sent);
        EXPECT_EQ(spent.refusal, c.refusal);
    }
}

// The window slides: a burst may go again once the first burst is a second old,
// and a refused frame is not counted.
TEST(SendBudget, TheSecondsShareComesBackASecondLater) {
    SendBudget budget;
    for (std::size_t i = 0; i < probe::kFramesPerSecond; ++i) ASSERT_FALSE(budget.take(kStart));
    EXPECT_TRUE(budget.take(kStart + milliseconds(999)));
    for (std::size_t i = 0; i < probe::kFramesPerSecond; ++i) ASSERT_FALSE(budget.take(kStart + milliseconds(1000)));
    EXPECT_TRUE(budget.take(kStart + milliseconds(1999)));
}
