#include "packet/FrameFilter.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "Bytes.h"

namespace {

using packet::MacAddress;

const MacAddress kOwn{0x02, 0x00, 0x00, 0x00, 0x00, 0x0a};
const MacAddress kRouter{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const MacAddress kOther{0x02, 0x00, 0x00, 0x00, 0x00, 0x33};
const MacAddress kBroadcast{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// An Ethernet frame of `length` bytes whose IPv4 part carries source 198.18.1.1.
std::vector<std::uint8_t> frame(const MacAddress& dst, const MacAddress& src, std::uint16_t ethertype,
                                std::size_t length) {
    std::vector<std::uint8_t> f(length, 0);
    for (std::size_t i = 0; i < 6 && i < length; ++i) f[i] = dst[i];
    for (std::size_t i = 0; i < 6 && 6 + i < length; ++i) f[6 + i] = src[i];
    if (length > 13) {
        f[12] = static_cast<std::uint8_t>(ethertype >> 8);
        f[13] = static_cast<std::uint8_t>(ethertype & 0xff);
    }
    if (length > 14) f[14] = 0x45;
    const std::uint8_t source[4] = {198, 18, 1, 1};
    for (std::size_t i = 0; i < 4 && 26 + i < length; ++i) f[26 + i] = source[i];
    return f;
}

struct FilterCase {
    const char* name;
    MacAddress dst;
    MacAddress src;
    std::uint16_t ethertype;
    std::size_t length;
    bool accepted;
};
// Names the case in test listings.
inline void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }


class FrameFilterTable : public testing::TestWithParam<FilterCase> {};

TEST_P(FrameFilterTable, AcceptsOnlyIpv4FromTheNextHopToThisAdapter) {
    const FilterCase& c = GetParam();
    const auto bytes = frame(c.dst, c.src, c.ethertype, c.length);
    const auto accepted = packet::filterFrame(bytes, kOwn, kRouter);
    ASSERT_EQ(accepted.has_value(), c.accepted);
    if (!c.accepted) return;
    EXPECT_EQ(accepted->ipv4.size(), c.length - 14);
    EXPECT_EQ(accepted->ipv4.data(), bytes.data() + 14);
    EXPECT_EQ(accepted->sourceAddress, 0xC6120101u);  // 198.18.1.1
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameFilterTable,
    testing::Values(FilterCase{"Minimal34", kOwn, kRouter, 0x0800, 34, true},
                    FilterCase{"Short33", kOwn, kRouter, 0x0800, 33, false},
                    FilterCase{"Empty", kOwn, kRouter, 0x0800, 0, false},
                    FilterCase{"FullSnap", kOwn, kRouter, 0x0800, 2048, true},
                    FilterCase{"ToAnotherStation", kOther, kRouter, 0x0800, 60, false},
                    FilterCase{"Broadcast", kBroadcast, kRouter, 0x0800, 60, false},
                    FilterCase{"Arp", kOwn, kRouter, 0x0806, 60, false},
                    // The ethertype and the packet's version must agree.
                    FilterCase{"Ipv6EthertypeOverIpv4", kOwn, kRouter, 0x86dd, 60, false},
                    FilterCase{"FromAnotherStation", kOwn, kOther, 0x0800, 60, false}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST(FrameFilter, Ipv6FramesFromTheNextHop) {
    auto ipv6 = [](std::uint16_t ethertype, std::size_t length) {
        auto f = frame(kOwn, kRouter, ethertype, length);
        f[14] = 0x60;
        for (std::size_t i = 0; i < 16; ++i) f[14 + 8 + i] = static_cast<std::uint8_t>(0x20 + i);
        return f;
    };
    const auto good = ipv6(0x86dd, 74);
    const auto accepted = packet::filterFrame(good, kOwn, kRouter);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_TRUE(accepted->ipv6);
    EXPECT_EQ(accepted->ipv4.size(), 60u);
    EXPECT_EQ(accepted->sourceAddress6[0], 0x20);
    EXPECT_EQ(accepted->sourceAddress6[15], 0x2f);
    EXPECT_FALSE(packet::filterFrame(ipv6(0x0800, 74), kOwn, kRouter).has_value()) << "IPv6 under the IPv4 ethertype";
    EXPECT_FALSE(packet::filterFrame(ipv6(0x86dd, 53), kOwn, kRouter).has_value()) << "short of an IPv6 header";
    EXPECT_TRUE(packet::filterFrame(ipv6(0x86dd, 54), kOwn, kRouter).has_value());
}

TEST(FrameFilter, LoopbackFramesCarryZeroAddressesBothWays) {
    const MacAddress zero{};
    const auto bytes = frame(zero, zero, 0x0800, 54);
    EXPECT_TRUE(packet::filterFrame(bytes, zero, zero).has_value());
    EXPECT_FALSE(packet::filterFrame(bytes, kOwn, zero).has_value());
}

// A tunnel delivers bare packets: the IPv4 ones of at least a header's length pass.
TEST(FrameFilter, BareIpPacketsOfATunnel) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> packet;
        bool accepted;
    };
    std::vector<std::uint8_t> ipv4(40, 0);
    ipv4[0] = 0x45;
    ipv4[12] = 198, ipv4[13] = 19, ipv4[14] = 251, ipv4[15] = 2;
    std::vector<std::uint8_t> ipv6 = ipv4;
    ipv6[0] = 0x60;
    ipv6[8] = 0x20, ipv6[9] = 0x01, ipv6[10] = 0x0d, ipv6[11] = 0xb8;  // source 2001:db8:...
    std::vector<std::uint8_t> version5 = ipv4;
    version5[0] = 0x55;
    const Case cases[] = {{"Ipv4", ipv4, true},
                          {"ShortOfAHeader", std::vector<std::uint8_t>(ipv4.begin(), ipv4.begin() + 19), false},
                          {"Ipv6", ipv6, true},
                          {"Ipv6ShortOfAHeader", std::vector<std::uint8_t>(ipv6.begin(), ipv6.begin() + 39), false},
                          {"Version5", version5, false},
                          {"Empty", {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto accepted = packet::filterBareIpPacket(c.packet);
        ASSERT_EQ(accepted.has_value(), c.accepted);
        if (!accepted) continue;
        EXPECT_EQ(accepted->ipv4.size(), c.packet.size());
        EXPECT_EQ(accepted->ipv6, c.packet[0] == 0x60);
        if (accepted->ipv6) {
            EXPECT_TRUE(std::equal(accepted->sourceAddress6.begin(), accepted->sourceAddress6.end(), c.packet.begin() + 8));
            continue;
        }
        EXPECT_EQ(accepted->sourceAddress, 0xC613FB02u);
    }
}

TEST(EthernetHeader, DestinationIsTheNextHopSourceIsThisAdapter) {
    const auto header = packet::buildEthernetHeader(kOwn, kRouter);
    const auto expected = hexBytes("02 00 00 00 00 01  02 00 00 00 00 0a  08 00");
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.end()), expected);
}

}  // namespace
