// The performance value, with the floating-point order that users compare.
#include <gtest/gtest.h>

#include <limits>

#include "results/Performance.h"

namespace {

TEST(Performance, ServerValues) {
    struct Case {
        std::int64_t mean;
        std::uint32_t reference;
        std::optional<long> value;
    };
    const std::vector<Case> table = {
        {125, 250, 50}, {300, 250, 120}, {20, 250, 8}, {29, 100, 28}, {0, 250, 0},
        {10, 0, std::nullopt},  // no rating against a reference of 0
        {std::numeric_limits<std::int32_t>::max(), 1, 214748364700L},
    };
    for (const Case& c : table) EXPECT_EQ(results::serverPerformance(c.mean, c.reference), c.value) << c.mean;
}

TEST(Performance, HopValues) {
    struct Case {
        std::int64_t mean;
        std::string baseline;
        std::uint32_t reference;
        std::optional<long> value;
    };
    const std::vector<Case> table = {
        {30, "25", 250, 12}, {35, "25", 250, 13},  // 13.999… truncated
        {35, "250", 250, 14}, {35, "", 250, 0},   {35, "0", 250, 0},
        {35, "-5", 250, 14},  {35, "25", 0, std::nullopt},
    };
    for (const Case& c : table)
        EXPECT_EQ(results::hopPerformance(c.mean, c.baseline, c.reference), c.value)
            << c.mean << " '" << c.baseline << "' " << c.reference;
}

TEST(Performance, Text) {
    EXPECT_EQ(results::performanceText(std::nullopt), "");
    EXPECT_EQ(results::performanceText(0L), "0");
    EXPECT_EQ(results::performanceText(-3L), "-3");
}

}  // namespace
