#include "packet/NeighborFrame.h"

#include <gtest/gtest.h>

#include <functional>

#include "Bytes.h"

namespace {

const packet::MacAddress kOwn{0x02, 0x00, 0x00, 0x00, 0x00, 0x0a};
const packet::MacAddress kRouterMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const net::Ipv6Bytes kLocal = net::InetAddress("2001:db8:1::10").getAddress6();
const net::Ipv6Bytes kRouter = net::InetAddress("fe80::1:2:3").getAddress6();

// A neighbour advertisement from the router for target, with its target
// link-layer address option.
std::vector<std::uint8_t> advertisement(const std::function<void(std::vector<std::uint8_t>&)>& change = {}) {
    std::vector<std::uint8_t> f(14 + 40 + 32, 0);
    std::copy(kOwn.begin(), kOwn.end(), f.begin());
    std::copy(kRouterMac.begin(), kRouterMac.end(), f.begin() + 6);
    f[12] = 0x86, f[13] = 0xdd;
    f[14] = 0x60;
    f[14 + 5] = 32;
    f[14 + 6] = 58;
    f[14 + 7] = 255;
    std::copy(kRouter.begin(), kRouter.end(), f.begin() + 14 + 8);
    std::copy(kLocal.begin(), kLocal.end(), f.begin() + 14 + 24);
    f[54] = 136;
    f[58] = 0x60;  // solicited, override
    std::copy(kRouter.begin(), kRouter.end(), f.begin() + 62);
    f[78] = 2, f[79] = 1;
    const packet::MacAddress announced{0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
    std::copy(announced.begin(), announced.end(), f.begin() + 80);
    if (change) change(f);
    return f;
}

}  // namespace

TEST(NeighborFrame, SolicitationGoesToTheSolicitedNodeGroup) {
    const auto frame = packet::buildNeighborSolicitation(kOwn, kLocal, kRouter);
    // 33:33:ff and the target's last three bytes; ff02::1:ff01:2:3 -> ff02::1:ff02:3.
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 14),
              hexBytes("33 33 ff 02 00 03  02 00 00 00 00 0a  86 dd"));
    EXPECT_EQ(net::InetAddress(packet::solicitedNodeAddress(kRouter), 0).toString(), "ff02::1:ff02:3");
    EXPECT_EQ(frame[14], 0x60);
    EXPECT_EQ(frame[14 + 5], 32);   // payload length
    EXPECT_EQ(frame[14 + 6], 58);   // ICMPv6
    EXPECT_EQ(frame[14 + 7], 255);  // hop limit: the link only
    EXPECT_EQ(frame[54], 135);
    EXPECT_TRUE(std::equal(kRouter.begin(), kRouter.end(), frame.begin() + 62));
    EXPECT_EQ(frame[78], 1);  // source link-layer address option
    EXPECT_TRUE(std::equal(kOwn.begin(), kOwn.end(), frame.begin() + 80));
}

TEST(NeighborFrame, AdvertisementMatchedAgainstNearMissesAndCutFrames) {
    const packet::MacAddress announced{0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;
        std::optional<packet::MacAddress> expected;
    };
    const Case cases[] = {
        {"advertisement", advertisement(), announced},
        {"without the option: the frame's sender", advertisement([](auto& f) { f.resize(78); f[14 + 5] = 24; }), kRouterMac},
        {"another target", advertisement([](auto& f) { f[62 + 15] ^= 1; }), std::nullopt},
        {"a solicitation", advertisement([](auto& f) { f[54] = 135; }), std::nullopt},
        {"routed here (hop limit 254)", advertisement([](auto& f) { f[14 + 7] = 254; }), std::nullopt},
        {"not ICMPv6", advertisement([](auto& f) { f[14 + 6] = 17; }), std::nullopt},
        {"an IPv4 ethertype", advertisement([](auto& f) { f[12] = 0x08, f[13] = 0x00; }), std::nullopt},
        {"code 1", advertisement([](auto& f) { f[55] = 1; }), std::nullopt},
        // A zero-length option would loop for ever; it ends the walk instead.
        {"zero-length option", advertisement([](auto& f) { f[79] = 0; }), kRouterMac},
        {"option past the end", advertisement([](auto& f) { f[79] = 9; }), kRouterMac},
        {"cut inside the target", advertisement([](auto& f) { f.resize(70); }), std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(packet::matchNeighborAdvertisement(c.frame, kRouter), c.expected) << c.name;
}
