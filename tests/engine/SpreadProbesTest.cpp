// The send order of many fast traces: one permutation of target x TTL, each
// TTL paced by its own bucket, held and dropped probes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "tests/engine/EngineTestSupport.h"
#include "trace/BudgetTurns.h"
#include "trace/SpreadProbes.h"

namespace {

using enginetest::ManualClock;
using Want = SpreadProbes::Want;

const auto sendAll = [](const SpreadProbes::Probe&) { return Want::Send; };

// Takes every probe, advancing the clock by stepMs whenever none may leave.
std::vector<std::pair<std::uint32_t, SpreadProbes::Probe>> drain(ManualClock& clock, SpreadProbes& spread,
                                                                 std::uint32_t stepMs = 1) {
    std::vector<std::pair<std::uint32_t, SpreadProbes::Probe>> sent;
    for (int guard = 0; !spread.empty() && guard < 1000000; ++guard) {
        if (auto p = spread.next(sendAll)) sent.emplace_back(clock.elapsed(), *p);
        else clock.advance(stepMs);
    }
    return sent;
}

TEST(SpreadProbes, EveryTargetAndTtlOnceInAnOrderThatMixesTargetsAndTtls) {
    ManualClock clock;
    SpreadProbes spread(50, 1, 30, 1, 7);
    const auto sent = drain(clock, spread);
    ASSERT_EQ(sent.size(), 50u * 30);
    std::set<std::pair<std::size_t, std::uint32_t>> seen;
    std::size_t sameTtlInARow = 0, sameTargetInARow = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto& p = sent[i].second;
        EXPECT_GE(p.ttl, 1u);
        EXPECT_LE(p.ttl, 30u);
        seen.emplace(p.target, p.ttl);
        if (i == 0) continue;
        sameTtlInARow += sent[i - 1].second.ttl == p.ttl;
        sameTargetInARow += sent[i - 1].second.target == p.target;
    }
    EXPECT_EQ(seen.size(), 50u * 30);
    // Neither all of one TTL together (one router flooded) nor one target after another.
    EXPECT_LT(sameTtlInARow, sent.size() / 4);
    EXPECT_LT(sameTargetInARow, sent.size() / 4);
}

TEST(SpreadProbes, SeedsGiveTheirOwnOrderAndASeedAlwaysTheSame) {
    const auto order = [](std::uint32_t seed) {
        ManualClock clock;
        SpreadProbes spread(20, 1, 10, 1, seed);
        std::vector<std::pair<std::size_t, std::uint32_t>> out;
        for (const auto& [at, p] : drain(clock, spread)) out.emplace_back(p.target, p.ttl);
        return out;
    };
    EXPECT_EQ(order(3), order(3));
    EXPECT_NE(order(3), order(4));
}

// The guarantee a router's ICMP limit relies on: in any window of W ms at most
// burst + rate x W / 1000 probes of one TTL, and the TTLs paced apart.
TEST(SpreadProbes, EachTtlStaysWithinItsBucketInEveryWindow) {
    struct Case {
        SpreadPace pace;
        std::uint32_t windowMs;
    };
    for (const Case c : {Case{{}, 20}, Case{{}, 1000}, Case{{1000, 10}, 20}, Case{{50, 1}, 100}}) {
        ManualClock clock;
        SpreadProbes spread(100, 1, 3, 3, 11, c.pace);
        const auto sent = drain(clock, spread);
        ASSERT_EQ(sent.size(), 900u);
        std::map<std::uint32_t, std::vector<std::uint32_t>> times;
        for (const auto& [at, p] : sent) times[p.ttl].push_back(at);
        const double most = c.pace.burst + c.pace.ratePerSecond * c.windowMs / 1000.0;
        for (const auto& [ttl, at] : times) {
            for (std::size_t i = 0, j = 0; i < at.size(); ++i) {
                while (at[i] - at[j] >= c.windowMs) ++j;
                EXPECT_LE(static_cast<double>(i - j + 1), most + 1e-9)
                    << "TTL " << ttl << " at " << at[i] << " ms, window " << c.windowMs << " ms";
            }
            // 300 probes at the rate take about (300 - burst) / rate: the pacing is not stricter than asked.
            EXPECT_LE(at.back(), static_cast<std::uint32_t>((300 - c.pace.burst) * 1000 / c.pace.ratePerSecond) + 2);
        }
    }
}

// A TTL answered by a router of known budget goes no faster than that budget;
// the other TTLs, and a router of no known budget, keep the usual pace.
TEST(SpreadProbes, ATtlAnsweredByARouterOfKnownBudgetGoesAtThatPace) {
    ManualClock clock;
    SpreadProbes spread(50, 1, 3, 2, 5);
    spread.setResponderBudgets({{"198.18.2.2", SpreadPace{10, 1}}, {"198.18.9.9", SpreadPace{1, 1}}});
    spread.responderAt(2, "198.18.2.2");
    spread.responderAt(3, "198.18.3.3");  // no budget known
    const auto sent = drain(clock, spread);
    ASSERT_EQ(sent.size(), 300u);
    std::map<std::uint32_t, std::vector<std::uint32_t>> times;
    for (const auto& [at, p] : sent) times[p.ttl].push_back(at);
    for (std::size_t i = 1; i < times[2].size(); ++i) EXPECT_GE(times[2][i] - times[2][i - 1], 100u) << i;
    // 100 probes at 200 a second after a burst of 4: about half a second.
    EXPECT_LE(times[1].back(), 500u);
    EXPECT_LE(times[3].back(), 500u);
}

// Routers measured just before the spread: the TTL a slow one answers sends no
// faster than that router's bucket refills from empty (the measuring emptied
// it), nor more in any span than its burst and refill; a fast router's TTL
// and the others keep the usual pace.
TEST(SpreadProbes, ATtlOfAMeasuredSlowRouterStaysWithinItsBudgetFromTheFirstProbe) {
    ManualClock clock;
    SpreadProbes spread(2, 1, 3, 10, 3);
    IcmpBudget slow;
    slow.answered = slow.limited = true;
    slow.rate = 10;
    slow.burst = 6;
    IcmpBudget fast = slow;
    fast.rate = 5000;
    fast.burst = 50;
    spread.paceMeasured(2, "198.18.2.2", spreadPaceOf(slow));
    spread.paceMeasured(3, "198.18.3.3", spreadPaceOf(fast));
    const auto sent = drain(clock, spread);
    ASSERT_EQ(sent.size(), 60u);
    std::map<std::uint32_t, std::vector<std::uint32_t>> times;
    for (const auto& [at, p] : sent) times[p.ttl].push_back(at);
    const std::vector<std::uint32_t>& t2 = times[2];
    ASSERT_EQ(t2.size(), 20u);
    for (std::size_t j = 0; j < t2.size(); ++j) {
        EXPECT_LE(j + 1, slow.rate * t2[j] / 1000.0) << "probe " << j << " at " << t2[j] << " ms";
        for (std::size_t i = 0; i < j; ++i)
            EXPECT_LE(j - i + 1, slow.burst + slow.rate * (t2[j] - t2[i]) / 1000.0) << i << ".." << j;
    }
    // 20 probes at 200 a second after a burst of 4: about 80 ms.
    EXPECT_LE(times[1].back(), 200u);
    EXPECT_LE(times[3].back(), 200u);
}

// Walks that measure before their spread: one at a time in the order they
// came, a stopped one leaving the queue; what they measured is known to later
// walks for routers only, and only limited routers pace their TTLs.
TEST(BudgetTurns, WalksMeasureInTurnAndOnlyALimitedRouterPacesItsTtl) {
    BudgetTurns turns;
    turns.queue(0);
    turns.queue(1);
    turns.queue(2);
    EXPECT_TRUE(turns.mayMeasure(0));
    EXPECT_FALSE(turns.mayMeasure(1));
    turns.done(2);  // stopped while it waited
    IcmpBudget clean;
    clean.answered = true;
    clean.rate = 1000;
    IcmpBudget limited = clean;
    limited.limited = true;
    limited.rate = 10;
    limited.burst = 6;
    IcmpBudget destination = clean;
    destination.destination = true;
    turns.measured(1, "198.18.1.1", clean);
    turns.measured(2, "198.18.2.2", limited);
    turns.measured(3, "198.18.4.100", destination);
    turns.done(0);
    EXPECT_TRUE(turns.mayMeasure(1));
    EXPECT_FALSE(turns.settled());
    ASSERT_TRUE(turns.known("198.18.2.2"));
    EXPECT_EQ(turns.known("198.18.2.2")->burst, 6u);
    EXPECT_TRUE(turns.known("198.18.1.1"));
    EXPECT_FALSE(turns.known("198.18.4.100"));
    turns.done(1);
    EXPECT_TRUE(turns.settled());

    ManualClock clock;
    SpreadProbes spread(2, 1, 3, 1, 9);
    turns.paceSpread(spread);
    std::map<std::uint32_t, std::uint32_t> firstAt;
    for (const auto& [at, p] : drain(clock, spread)) firstAt.try_emplace(p.ttl, at);
    EXPECT_EQ(firstAt.at(1), 0u);
    EXPECT_GE(firstAt.at(2), 100u);  // a token of 9 a second, from empty
    EXPECT_EQ(firstAt.at(3), 0u);
}

TEST(SpreadProbes, WaitsOnlyForATokenAndSaysHowLong) {
    ManualClock clock;
    SpreadProbes spread(10, 1, 1, 1, 1, {100, 2});  // a token every 10 ms
    EXPECT_TRUE(spread.next(sendAll));
    EXPECT_TRUE(spread.next(sendAll));
    EXPECT_FALSE(spread.next(sendAll));
    EXPECT_EQ(spread.msUntilReady(), 10u);
    clock.advance(4);
    EXPECT_EQ(spread.msUntilReady(), 6u);
    clock.advance(6);
    EXPECT_TRUE(spread.next(sendAll));
}

TEST(SpreadProbes, AHeldTtlLetsOthersGoAndADroppedProbeTakesNoToken) {
    ManualClock clock;
    SpreadProbes spread(4, 1, 3, 1, 5, {100, 1});
    // TTL 3 held, TTL 2 no longer wanted: only TTL 1 leaves, one a token.
    const auto wants = [](const SpreadProbes::Probe& p) {
        return p.ttl == 3 ? Want::Hold : p.ttl == 2 ? Want::Drop : Want::Send;
    };
    auto p = spread.next(wants);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ttl, 1u);
    EXPECT_FALSE(spread.next(wants));  // TTL 1's token is spent; TTL 2 all dropped; TTL 3 held
    // A held TTL with its token waits on the walk, not on the clock.
    EXPECT_EQ(spread.msUntilReady(), 10u);
    clock.advance(10);
    std::vector<std::uint32_t> ttls;
    while (auto q = spread.next([](const SpreadProbes::Probe&) { return Want::Send; })) ttls.push_back(q->ttl);
    // After the drop, TTL 2 has nothing left; TTL 1 and TTL 3 one token each.
    std::multiset<std::uint32_t> got(ttls.begin(), ttls.end());
    EXPECT_EQ(got, (std::multiset<std::uint32_t>{1, 3}));
    EXPECT_FALSE(spread.empty());
}

}  // namespace
