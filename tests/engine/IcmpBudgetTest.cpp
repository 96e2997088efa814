// A router's ICMP budget read from the answers of a token bucket simulated
// at each rate and burst, probed as the walk probes it (send times a little
// late, answers after a round trip).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "trace/IcmpBudget.h"

namespace {

struct Router {
    double rate;      // tokens a second; 0: never answers
    double burst;     // bucket size, full at the start
    int lossPercent = 0;  // of the probes, lost on the way to it
    double tokens = burst;
    double lastMs = 0;
    std::mt19937 random{7};
    bool answer(double atMs) {
        if (rate == 0) return false;
        if (static_cast<int>(random() % 100) < lossPercent) return false;
        tokens = std::min(burst, tokens + rate * (atMs - lastMs) / 1000.0);
        lastMs = atMs;
        if (tokens < 1) return false;
        tokens -= 1;
        return true;
    }
};

struct Probed {
    IcmpBudget budget;
    double shortestGapMs = 1e9;
};

// Drives the probing against the router; each send is up to lateMs late.
Probed probe(Router router, double lateMs, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> late(0, lateMs);
    constexpr double kRttMs = 0.4;
    IcmpBudgetProbing probing(1000);
    Probed run;
    double now = 0, lastSend = -1;
    struct Pending { std::size_t index; double atMs; };
    std::vector<Pending> pending;
    for (int guard = 0; guard < 100000; ++guard) {
        std::erase_if(pending, [&](const Pending& p) {
            if (p.atMs > now) return false;
            probing.answered(p.index, p.atMs);
            return true;
        });
        double wait = 0;
        const auto next = probing.next(now, wait);
        if (next == IcmpBudgetProbing::Next::Done) break;
        if (next == IcmpBudgetProbing::Next::Wait) {
            now += wait + late(random);
            continue;
        }
        if (lastSend >= 0) run.shortestGapMs = std::min(run.shortestGapMs, now - lastSend);
        lastSend = now;
        const std::size_t index = probing.sent(now);
        if (router.answer(now)) pending.push_back({index, now + kRttMs});
    }
    run.budget = probing.estimate();
    return run;
}

TEST(IcmpBudget, RateAndBurstOfALimitedRouterWithinTenPercent) {
    for (double rate : {1.0, 10.0, 100.0}) {
        for (double burst : {1.0, 6.0, 50.0}) {
            for (unsigned seed = 1; seed <= 5; ++seed) {
                SCOPED_TRACE(testing::Message() << rate << "/s burst " << burst << " seed " << seed);
                const Probed run = probe(Router{rate, burst}, 0.3, seed);
                EXPECT_TRUE(run.budget.limited);
                EXPECT_NEAR(run.budget.rate, rate, rate * 0.1);
                EXPECT_NEAR(run.budget.burst, burst, burst * 0.1);
                EXPECT_LE(run.budget.probes, kIcmpBudgetMaxProbes);
                EXPECT_GE(run.shortestGapMs, 1.0);
            }
        }
    }
}

TEST(IcmpBudget, ARouterThatKeepsUpWithTheBurstEndsThereUnlimited) {
    for (double burst : {1.0, 6.0, 50.0}) {
        const Probed run = probe(Router{1000, burst}, 0.3, 3);
        EXPECT_TRUE(run.budget.answered);
        EXPECT_FALSE(run.budget.limited) << burst;
        EXPECT_EQ(run.budget.probes, kIcmpBudgetStages[0].probes);
        EXPECT_EQ(run.budget.rate, 1000);
    }
}

TEST(IcmpBudget, LossOnThePathToARouterThatKeepsUpIsReadAsLossNotALimit) {
    for (int loss : {5, 10, 20}) {
        Router router{1000, 50};
        router.lossPercent = loss;
        const Probed run = probe(router, 0.3, 2);
        EXPECT_FALSE(run.budget.limited) << loss;
        EXPECT_NEAR(run.budget.lossPercent, loss, 8) << loss;
        EXPECT_EQ(run.budget.probes, kIcmpBudgetStages[0].probes);
    }
}

// Heavy loss on the path can leave gaps in the destination's answers that look
// like a bucket run dry; its answers are TCP, so they are read as loss.
TEST(IcmpBudget, TheDestinationsGapsAreLossNeverALimit) {
    const Probed run = probe(Router{10, 6}, 0.3, 3);
    ASSERT_TRUE(run.budget.limited) << "the timeline must look limited for the reading to matter";
    const IcmpBudget d = destinationReading(run.budget);
    EXPECT_TRUE(d.destination);
    EXPECT_FALSE(d.limited);
    EXPECT_DOUBLE_EQ(d.lossPercent, 100.0 * (d.probes - d.answers) / d.probes);
    EXPECT_FALSE(destinationReading(IcmpBudget{}).answered) << "a silent destination stays unread";
}

TEST(IcmpBudget, ASilentHopEndsAfterTheBurstWithNothingRead) {
    const Probed run = probe(Router{0, 0}, 0.3, 1);
    EXPECT_FALSE(run.budget.answered);
    EXPECT_FALSE(run.budget.limited);
    EXPECT_EQ(run.budget.probes, kIcmpBudgetStages[0].probes);
}

TEST(IcmpBudget, AnAnswerAfterTheTimeOutDoesNotCount) {
    IcmpBudgetProbing probing(100);
    const std::size_t i = probing.sent(0);
    probing.answered(i, 150);
    EXPECT_FALSE(probing.estimate().answered);
    probing.answered(i, 50);
    EXPECT_TRUE(probing.estimate().answered);
}

}  // namespace
