// Loss and spread from scripted probe sequences, and the reading of a hop that
// loses more than the hops behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "EventScript.h"
#include "results/PathStatistics.h"
#include "results/ProbeStatistics.h"
#include "results/CsvWriter.h"
#include "results/RateLimitReading.h"
#include "results/StatisticsCells.h"

using namespace script;
using results::ProbeStatistics;

namespace {

constexpr std::uint32_t kRouter = lab(1, 1);

// A probe answered in `us` µs (-1: lost).
GUITraceEvent probe(int us) {
    if (us < 0) return timedOut(0, 0);
    GUITraceEvent e = reply(0, 0, kRouter, us / 1000);
    e.rttUs = us;
    return e;
}

struct StatisticsCase {
    const char* name;
    std::vector<int> probes;  // µs, -1 for a lost probe
    std::int64_t answered;
    double lossPercent;
    std::optional<std::int64_t> last, best, worst;
    std::optional<double> mean, stdDev, jitter;
    std::string lossText;
};

TEST(ProbeStatistics, ScriptedSequences) {
    const std::vector<StatisticsCase> table = {
        {"AllAnswered", {1000, 3000, 2000, 6000}, 4, 0.0, 6000, 1000, 6000, 3000.0, std::sqrt(3.5e6),
         (2000.0 + 1000.0 + 4000.0) / 3.0, "0%"},
        // The lost probe is no 0 ms: it neither lowers the best nor the mean, and
        // the jitter runs between the answers on either side of it.
        {"OneLost", {4000, -1, 2000}, 2, 100.0 / 3.0, 2000, 2000, 4000, 3000.0, 1000.0, 2000.0, "33.3%"},
        {"Alternating", {1500, -1, 2500, -1, 1500, -1}, 3, 50.0, 1500, 1500, 2500, 5500.0 / 3.0,
         std::sqrt((2 * (1500.0 - 5500.0 / 3) * (1500.0 - 5500.0 / 3) + (2500.0 - 5500.0 / 3) * (2500.0 - 5500.0 / 3)) / 3),
         1000.0, "50%"},
        {"AllLost", {-1, -1, -1}, 0, 100.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, "100%"},
        {"OneAnswer", {700}, 1, 0.0, 700, 700, 700, 700.0, 0.0, std::nullopt, "0%"},
    };
    for (const StatisticsCase& c : table) {
        ProbeStatistics s;
        for (int us : c.probes) EXPECT_TRUE(s.add(probe(us)));
        EXPECT_EQ(s.sent(), static_cast<std::int64_t>(c.probes.size())) << c.name;
        EXPECT_EQ(s.answered(), c.answered) << c.name;
        EXPECT_DOUBLE_EQ(s.lossPercent(), c.lossPercent) << c.name;
        EXPECT_EQ(s.last(), c.last) << c.name;
        EXPECT_EQ(s.best(), c.best) << c.name;
        EXPECT_EQ(s.worst(), c.worst) << c.name;
        const auto near = [&](std::optional<double> got, std::optional<double> want, const char* what) {
            ASSERT_EQ(got.has_value(), want.has_value()) << c.name << " " << what;
            if (want) {
                EXPECT_NEAR(*got, *want, 1e-6) << c.name << " " << what;
            }
        };
        near(s.mean(), c.mean, "mean");
        near(s.stdDev(), c.stdDev, "stddev");
        near(s.jitter(), c.jitter, "jitter");
        EXPECT_EQ(results::lossText(s), c.lossText) << c.name;
    }
}

TEST(ProbeStatistics, OnlyProbeResultsCountAndMillisecondsStandInForMissingMicroseconds) {
    ProbeStatistics s;
    EXPECT_FALSE(s.add(message(0, "NO ROUTE")));
    EXPECT_FALSE(s.add(hopStarted(0)));
    EXPECT_FALSE(s.add(hopFinished(0, kRouter, "r1")));
    EXPECT_EQ(s.sent(), 0);
    EXPECT_EQ(results::lossText(s), "");

    s.add(probe(1234));
    EXPECT_TRUE(s.usesMicroseconds());
    EXPECT_EQ(results::millisecondsText(s.mean(), s.usesMicroseconds()), "1.23");
    s.add(open(0, 1, kRouter, 3));  // rttUs -1: measured in whole ms only
    EXPECT_FALSE(s.usesMicroseconds());
    EXPECT_EQ(s.worst(), 3000);
    EXPECT_EQ(results::millisecondsText(s.worst(), s.usesMicroseconds()), "3");
    EXPECT_EQ(results::millisecondsText(std::nullopt, true), "");
}

// Loss per hop as counts: {sent, lost}.
ProbeStatistics counted(int sent, int lost) {
    ProbeStatistics s;
    for (int i = 0; i < sent; ++i) {
        if (i < lost) s.addLoss();
        else s.addAnswer(1000);
    }
    return s;
}

TEST(RateLimitReading, OnlyLossThatLaterHopsDoNotShareIsMarked) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> hops;  // {sent, lost}
        std::vector<bool> marked;
    };
    const std::vector<Case> table = {
        {"CleanPath", {{30, 0}, {30, 0}, {10, 0}}, {false, false, false}},
        // The router drops its own answers; the destination behind it loses none.
        {"RateLimitedRouter", {{30, 0}, {30, 14}, {30, 0}, {10, 0}}, {false, true, false, false}},
        {"SilentRouterTwoRounds", {{6, 0}, {6, 6}, {2, 0}}, {false, true, false}},
        // One round of three probes cannot tell a silent router from chance.
        {"SilentRouterOneRound", {{3, 0}, {3, 3}, {3, 0}}, {false, false, false}},
        // Loss on a link hits every hop behind it alike.
        {"LossyLink", {{30, 0}, {30, 0}, {30, 15}, {14, 7}}, {false, false, false, false}},
        {"LossyLinkByChanceUneven", {{30, 0}, {30, 17}, {30, 13}, {12, 5}}, {false, false, false, false}},
        // A rate-limited router in front of a lossy link: its excess stands out.
        {"RateLimitBeforeLoss", {{30, 25}, {30, 6}, {10, 2}}, {true, false, false}},
        {"DestinationLastOfAll", {{30, 10}}, {false}},
        {"LaterHopNeverAnswers", {{30, 10}, {30, 30}}, {false, false}},
    };
    for (const Case& c : table) {
        std::vector<ProbeStatistics> hops;
        for (auto [sent, lost] : c.hops) hops.push_back(counted(sent, lost));
        EXPECT_EQ(results::readRateLimits(hops), c.marked) << c.name;
    }
}

TEST(PathStatistics, RoundsAddUpPerHop) {
    results::PathStatistics path;
    for (int round = 0; round < 3; ++round) {
        path.apply(traceStarted(lab(2, 10), 80));
        path.apply(hopStarted(0));
        path.apply(reply(0, 0, kRouter, 2));
        path.apply(hopFinished(0, kRouter, "r1"));
        path.apply(hopStarted(1));
        path.apply(round == 1 ? timedOut(1, 0) : open(1, 0, lab(2, 10), 4));
        path.apply(message(1, "NO ROUTE"));
        path.apply(traceFinished(1, lab(2, 10)));
    }
    EXPECT_EQ(path.rounds(), 3);
    ASSERT_EQ(path.hops().size(), 2u);
    EXPECT_EQ(path.hop(0).sent(), 3);
    EXPECT_EQ(path.hop(0).answered(), 3);
    EXPECT_EQ(path.hop(1).sent(), 3);
    EXPECT_EQ(path.hop(1).answered(), 2);
    EXPECT_EQ(path.hop(7).sent(), 0);
}

}  // namespace

namespace {

TEST(StatisticsTexts, MarkerTooltipAndFieldQuoting) {
    ProbeStatistics s;
    s.addAnswer(2000);
    s.addLoss();
    s.addAnswer(4500);
    const results::StatisticsCells marked = results::statisticsCells(s, true);
    EXPECT_EQ(marked.loss, "33.3% (rate limit)");
    EXPECT_EQ(marked.best, "2.00");
    EXPECT_EQ(marked.jitter, "2.50");
    EXPECT_EQ(results::statisticsTooltip(s, false),
              "Sent 3, answered 2, loss 33.3%; best 2.00, mean 3.25, worst 4.50, stdev 1.25, jitter 2.50 ms");
    EXPECT_NE(results::statisticsTooltip(s, true).find("\nThe router limits its ICMP answers"), std::string::npos);
    EXPECT_EQ(results::statisticsCells(ProbeStatistics{}, false).loss, "");

    EXPECT_EQ(results::csvLine({"1", "r1, the first", "say \"hi\"", "two\nlines", ""}),
              "1,\"r1, the first\",\"say \"\"hi\"\"\",\"two\nlines\",\r\n");
    // A cell a spreadsheet would take for a formula is kept as text.
    EXPECT_EQ(results::csvLine({"=cmd()", "+1", "-2", "@SUM(A1)", "\tx", "\rx", "a=b", "=1,2"}),
              "'=cmd(),'+1,'-2,'@SUM(A1),'\tx,\"'\rx\",a=b,\"'=1,2\"\r\n");
    EXPECT_EQ(results::tabLine({"a\tb", "c\nd", "e"}), "a b\tc d\te\n");
}

}  // namespace
