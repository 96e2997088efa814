#include <gtest/gtest.h>

#include <climits>

#include "results/CellText.h"

namespace {

TEST(CellText, LeadingInteger) {
    const std::vector<std::pair<std::string, long>> table = {
        {"", 0}, {"*", 0}, {"  *  ", 0}, {"15", 15}, {"  42 ms", 42}, {"-7", -7}, {"+8x", 8},
        {"99999999999999999999999", LONG_MAX}};
    for (const auto& [text, value] : table) EXPECT_EQ(results::leadingInteger(text), value) << "'" << text << "'";
}

TEST(CellText, Headers) {
    EXPECT_EQ(results::traceHeaderText("web1", "10.0.0.5", "21", "ftp"),
              "Tracing route to web1 [10.0.0.5] on port 21 [ftp]");
    EXPECT_EQ(results::traceHeaderText("nosuch.lab", "", "443", "https"), "Tracing route to nosuch.lab on port 443 [https]");
    EXPECT_EQ(results::traceHeaderText("web1", "10.0.0.5", "47998", ""), "Tracing route to web1 [10.0.0.5] on port 47998");
    EXPECT_EQ(results::connectingText("web1", "21"), "Connecting to web1 on port [21]");
    EXPECT_EQ(results::hopNumberText(0), " 1 ");
    EXPECT_EQ(results::hopNumberText(99), "100 ");
}

}  // namespace
