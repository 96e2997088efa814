#include "packet/NextHopPlan.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct PlanCase {
    const char* name;
    const char* routeNextHop;
    const char* override;
    const char* expectedNextHop;
    const char* expectedArpTarget;
    bool onLink;
};
// Names the case in test listings.
inline void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }


class NextHopPlanTable : public testing::TestWithParam<PlanCase> {};

TEST_P(NextHopPlanTable, ArpAsksTheDestinationOnTheLinkAndTheRouterOtherwise) {
    const PlanCase& c = GetParam();
    const net::InetAddress destination("198.18.4.100", 80);
    const net::InetAddress local("198.18.1.10", 40000);
    const auto plan = packet::planNextHop(destination, local, net::InetAddress(c.routeNextHop, 0),
                                          net::InetAddress(c.override, 0));
    EXPECT_EQ(plan.nextHop.toString(), c.expectedNextHop);
    EXPECT_EQ(plan.nextHop.getPort(), 0);
    EXPECT_EQ(plan.arpTarget.toString(), c.expectedArpTarget);
    EXPECT_EQ(plan.onLink, c.onLink);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, NextHopPlanTable,
    testing::Values(
        // Linux names no gateway for an on-link destination.
        PlanCase{"NoGateway", "0.0.0.0", "0.0.0.0", "0.0.0.0", "198.18.4.100", false},
        PlanCase{"NoGatewayWithOverride", "0.0.0.0", "198.18.1.1", "198.18.1.1", "198.18.1.1", false},
        PlanCase{"Router", "198.18.1.1", "0.0.0.0", "198.18.1.1", "198.18.1.1", false},
        PlanCase{"RouterWithOverride", "198.18.1.1", "198.18.1.2", "198.18.1.2", "198.18.1.2", false},
        // A next hop equal to the local address means "on the link": the override is ignored.
        PlanCase{"NextHopIsLocal", "198.18.1.10", "198.18.1.2", "198.18.1.10", "198.18.4.100", true}),
    [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The same plan for an IPv6 destination: "::" is the on-link answer, and a
// router is usually named by its link-local address.
TEST(NextHopPlanIpv6, NeighbourDiscoveryAsksTheDestinationOnTheLinkAndTheRouterOtherwise) {
    struct Case {
        const char* name;
        const char* routeNextHop;
        const char* expectedNextHop;
        const char* expectedTarget;
    };
    const net::InetAddress destination("[2001:db8:4::100]:80");
    const net::InetAddress local("2001:db8:1::10");
    for (const Case& c : {Case{"OnTheLink", "::", "::", "2001:db8:4::100"},
                          Case{"LinkLocalRouter", "fe80::1", "fe80::1", "fe80::1"},
                          Case{"GlobalRouter", "2001:db8:1::1", "2001:db8:1::1", "2001:db8:1::1"}}) {
        const auto plan = packet::planNextHop(destination, local, net::InetAddress(c.routeNextHop), net::InetAddress());
        EXPECT_EQ(plan.nextHop.toString(), c.expectedNextHop) << c.name;
        EXPECT_EQ(plan.arpTarget.toString(), c.expectedTarget) << c.name;
        EXPECT_EQ(plan.arpTarget.getPort(), 0) << c.name;
        EXPECT_FALSE(plan.onLink) << c.name;
    }
}

}  // namespace
