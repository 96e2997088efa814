#include <gtest/gtest.h>

#include <atomic>

#include "base/MillisecondTimer.h"

namespace {

class ManualClock : public ::testing::Test {
protected:
    std::atomic<std::uint32_t> now{0};
    void SetUp() override {
        thread::setClockHooks({[this] { return now.load(); }, [this](std::uint32_t ms) { now += ms; }});
    }
    void TearDown() override { thread::setClockHooks({}); }
};

}  // namespace

TEST_F(ManualClock, TimerAcrossTheWrap) {
    now = 0xFFFFFFFFu - 295;  // 2^32 - 296
    MillisecondTimer t(1000);
    now = 0xFFFFFFFFu;  // elapsed 295
    EXPECT_FALSE(t.expired());
    EXPECT_EQ(t.remaining(), 705u);
    EXPECT_EQ(t.elapsed(), 295u);
    now = 704;  // elapsed 1000 after the wrap
    EXPECT_TRUE(t.expired());
    EXPECT_EQ(t.remaining(), 0u);
    EXPECT_EQ(t.elapsed(), 1000u);
}

TEST_F(ManualClock, ZeroDurationIsExpiredAtOnce) {
    now = 123;
    MillisecondTimer t(0);
    EXPECT_TRUE(t.expired());
    EXPECT_EQ(t.remaining(), 0u);
}

TEST_F(ManualClock, RemainingNeverUnderflows) {
    MillisecondTimer t(50);
    now += 49;
    EXPECT_EQ(t.remaining(), 1u);
    now += 1000;
    EXPECT_EQ(t.remaining(), 0u);
}

TEST_F(ManualClock, SleepAdvancesTheTestClock) {
    thread::sleepMilliseconds(50);
    EXPECT_EQ(thread::millisecondClock(), 50u);
}

TEST(MillisecondClock, RealClockMovesForward) {
    MillisecondTimer t(20);
    thread::sleepMilliseconds(25);
    EXPECT_TRUE(t.expired());
    EXPECT_GE(t.elapsed(), 20u);
}
