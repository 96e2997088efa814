#include "packet/ArpFrame.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "Bytes.h"

namespace {

using packet::MacAddress;

const MacAddress kOwn{0x02, 0x00, 0x00, 0x00, 0x00, 0x0a};
constexpr std::uint32_t kLocal = 0xC612010A;   // 198.18.1.10
constexpr std::uint32_t kRouter = 0xC6120101;  // 198.18.1.1
constexpr std::uint32_t kOtherHost = 0xC6120114;  // 198.18.1.20

TEST(ArpRequest, IsA42ByteBroadcastAskingForTheTarget) {
    const auto request = packet::buildArpRequest(kOwn, kLocal, kRouter);
    const auto expected = hexBytes(
        "ff ff ff ff ff ff  02 00 00 00 00 0a  08 06"  // Ethernet: broadcast, from us, ARP
        " 00 01 08 00 06 04 00 01"                     // Ethernet/IPv4, lengths 6/4, request
        " 02 00 00 00 00 0a  c6 12 01 0a"              // sender: our hardware and local address
        " 00 00 00 00 00 00  c6 12 01 01");            // target: unknown hardware, the router
    EXPECT_EQ(std::vector<std::uint8_t>(request.begin(), request.end()), expected);
}

// An ARP frame from `senderMac`/`senderIp` to `targetIp` with the given operation.
std::vector<std::uint8_t> arp(std::uint16_t operation, const std::string& senderMac, const std::string& senderIp,
                              const std::string& targetIp, const std::string& ethernetDst = "02 00 00 00 00 0a",
                              const std::string& ethertype = "08 06") {
    return hexBytes(ethernetDst + " " + senderMac + " " + ethertype + " 00 01 08 00 06 04 00 " +
                    (operation == 1 ? "01 " : "02 ") + senderMac + " " + senderIp + " 02 00 00 00 00 0a " +
                    targetIp);
}

struct ReplyCase {
    const char* name;
    std::vector<std::uint8_t> frame;
    bool matches;
};
// Names the case in test listings.
inline void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }


class ArpReplyTable : public testing::TestWithParam<ReplyCase> {};

TEST_P(ArpReplyTable, OnlyTheTargetsReplyToUsIsTaken) {
    const auto mac = packet::matchArpReply(GetParam().frame, kLocal, kRouter);
    ASSERT_EQ(mac.has_value(), GetParam().matches);
    if (mac) {
        EXPECT_EQ(*mac, (MacAddress{0x02, 0, 0, 0, 0, 0x01}));
    }
}

const std::string kRouterMac = "02 00 00 00 00 01";

INSTANTIATE_TEST_SUITE_P(
    Replies, ArpReplyTable,
    testing::Values(
        ReplyCase{"Reply", arp(2, kRouterMac, "c6 12 01 01", "c6 12 01 0a"), true},
        ReplyCase{"ReplyToAnotherStationsHardwareAddress",
                  arp(2, kRouterMac, "c6 12 01 01", "c6 12 01 0a", "02 00 00 00 00 77"), true},
        ReplyCase{"PaddedTo60Bytes",
                  [] {
                      auto f = arp(2, kRouterMac, "c6 12 01 01", "c6 12 01 0a");
                      f.resize(60, 0);
                      return f;
                  }(),
                  true},
        ReplyCase{"Truncated41",
                  [] {
                      auto f = arp(2, kRouterMac, "c6 12 01 01", "c6 12 01 0a");
                      f.pop_back();
                      return f;
                  }(),
                  false},
        ReplyCase{"RequestFromRouter", arp(1, kRouterMac, "c6 12 01 01", "c6 12 01 0a"), false},
        ReplyCase{"GratuitousFromRouter", arp(2, kRouterMac, "c6 12 01 01", "c6 12 01 01", "ff ff ff ff ff ff"),
                  false},
        ReplyCase{"ReplyFromAnotherHost", arp(2, "02 00 00 00 00 14", "c6 12 01 14", "c6 12 01 0a"), false},
        ReplyCase{"ReplyToAnotherAsker", arp(2, kRouterMac, "c6 12 01 01", "c6 12 01 14"), false},
        ReplyCase{"NotArp", arp(2, kRouterMac, "c6 12 01 01", "c6 12 01 0a", "02 00 00 00 00 0a", "08 00"), false}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST(ArpReply, TheAddressPairDecidesNotTheDirection) {
    // Our own request seen back (loopback-style) names us as sender: never a reply.
    const auto request = packet::buildArpRequest(kOwn, kLocal, kOtherHost);
    EXPECT_FALSE(packet::matchArpReply(request, kLocal, kOtherHost).has_value());
}

}  // namespace
