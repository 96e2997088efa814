// Each hop's loss read from the budgets measured along the path: a router's
// limit, loss that begins at a hop and is carried behind it, or none.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "results/LossReading.h"
#include "results/TraceDocument.h"

namespace {

using results::LossKind;

// A router that kept up with its 60 probes, losing `lost` of them on the way.
IcmpBudget keptUp(std::uint32_t lost, bool destination = false) {
    IcmpBudget b;
    b.answered = true;
    b.rate = 1000;
    b.probes = 60;
    b.answers = 60 - lost;
    b.lossPercent = 100.0 * lost / 60;
    b.destination = destination;
    return b;
}

IcmpBudget limited(double rate, std::uint32_t burst) {
    IcmpBudget b;
    b.answered = b.limited = true;
    b.rate = rate;
    b.burst = burst;
    b.probes = 200;
    b.answers = 40;
    return b;
}

struct Case {
    const char* name;
    std::vector<std::optional<IcmpBudget>> budgets;
    std::vector<LossKind> kinds;
    std::vector<double> forwardLoss;  // per hop, ForwardingLoss only
};

TEST(LossReading, EachHopReadsItsOwnPartOfTheLoss) {
    const LossKind C = LossKind::Clean, L = LossKind::IcmpLimited, F = LossKind::ForwardingLoss,
                   N = LossKind::NotMeasured;
    const Case cases[] = {
        {"clean path", {keptUp(0), keptUp(0), keptUp(0, true)}, {C, C, C}, {0, 0, 0}},
        {"a limited router", {keptUp(0), limited(10, 6), keptUp(0), keptUp(0, true)}, {C, L, C, C}, {0, 0, 0, 0}},
        {"loss before the destination", {keptUp(0), keptUp(0), keptUp(6, true)}, {C, C, F}, {0, 0, 10}},
        {"loss from hop 2, carried", {keptUp(0), keptUp(6), keptUp(7, true)}, {C, F, C}, {0, 10, 0}},
        {"loss carried by no later hop is none", {keptUp(0), keptUp(6), keptUp(0, true)}, {C, C, C}, {0, 0, 0}},
        {"one probe lost is not told", {keptUp(1), keptUp(0, true)}, {C, C}, {0, 0}},
        {"a limit, then loss", {limited(1, 50), keptUp(0), keptUp(12, true)}, {L, C, F}, {0, 0, 20}},
        {"loss on top of loss", {keptUp(6), keptUp(12, true)}, {F, F}, {10, 10}},
        {"an unmeasured hop", {std::nullopt, keptUp(0, true)}, {N, C}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto readings = results::readLoss(c.budgets);
        ASSERT_EQ(readings.size(), c.kinds.size());
        for (std::size_t i = 0; i < readings.size(); ++i) {
            EXPECT_EQ(readings[i].kind, c.kinds[i]) << "hop " << i;
            if (c.kinds[i] == F) {
                EXPECT_NEAR(readings[i].forwardLossPercent, c.forwardLoss[i], 0.01) << "hop " << i;
            }
        }
    }
}

TEST(LossReading, TheTextsAsTheySaveAndShow) {
    results::LossReading r;
    EXPECT_EQ(results::lossReadingText(r), "");
    r.kind = LossKind::Clean;
    EXPECT_EQ(results::lossReadingText(r), "clean");
    r.kind = LossKind::IcmpLimited;
    r.budget = limited(9.87, 6);
    EXPECT_EQ(results::lossReadingText(r), "ICMP-limited (about 9.9/s, burst 6)");
    r.budget = limited(101.4, 50);
    EXPECT_EQ(results::lossReadingText(r), "ICMP-limited (about 100/s, burst 50)");
    r.kind = LossKind::ForwardingLoss;
    r.forwardLossPercent = 12.4;
    EXPECT_EQ(results::lossReadingText(r), "forwarding loss from here (12 %)");
}

}  // namespace

namespace {

std::string traceCsv(const std::vector<results::LossReading>* readings) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&buffer, &size);
    results::PathStatistics path;
    results::TraceRecord record;
    results::writeTraceCsv(memory, path, record, readings);
    std::fclose(memory);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(LossReading, TheTraceCsvCarriesTheReadingsOnlyWhenMeasured) {
    const std::string plain = traceCsv(nullptr);
    EXPECT_EQ(traceCsv(nullptr), plain);
    const std::vector<results::LossReading> none;
    EXPECT_EQ(traceCsv(&none), plain) << "no readings: the columns of every trace";
    const auto readings = results::readLoss({limited(9.87, 6), keptUp(6, true)});
    const std::string measured = traceCsv(&readings);
    EXPECT_EQ(measured.substr(0, measured.find("\r\n")),
              plain.substr(0, plain.find("\r\n")) +
                  ",icmp_limit_rate,icmp_limit_burst,forward_loss_percent,loss_reading");
}

}  // namespace
