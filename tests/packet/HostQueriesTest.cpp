// The packet layer's questions to this machine's kernel that need no privileges:
// the route and adapter queries toward the loopback device, and the errors of an
// interface that never opened.
#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <functional>
#include <string>

#include "packet/AdapterAddress.h"
#include "packet/PacketException.h"
#include "packet/PacketInterface.h"
#include "packet/RouteInfo.h"
#include "packet/WinpcapPacketInterface.h"

namespace {

std::string packetError(const std::function<void()>& action) {
    try {
        action();
    } catch (const packet::PacketException& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(RouteInfo, LoopbackIsLocalWithNoNextHop) {
    net::InetAddress local;
    net::InetAddress nextHop(0x01020304, 99);
    packet::getRouteInfo(net::InetAddress("127.0.0.1", 80), &local, &nextHop);
    EXPECT_EQ(local.toString(), "127.0.0.1");
    EXPECT_NE(local.getPort(), 0);  // the port the system chose for the datagram socket
    EXPECT_EQ(nextHop.getAddress(), 0u);
    EXPECT_EQ(nextHop.getPort(), 0);

    const auto route = packet::queryRoute(0x7F000001);
    EXPECT_TRUE(route.found);
    EXPECT_EQ(route.gateway, 0u);
    EXPECT_NE(route.outputInterface, 0);
}

TEST(AdapterAddress, LoopbackHasZeroHardwareAddressAndNoArp) {
    std::array<std::uint8_t, 6> mac;
    mac.fill(0xee);
    packet::getAdapterMacAddress("lo", mac.data());
    EXPECT_EQ(mac, (std::array<std::uint8_t, 6>{}));
    EXPECT_FALSE(packet::adapterUsesArp("lo"));
    EXPECT_TRUE(packet::adapterIsLoopback("lo"));
    EXPECT_FALSE(packet::adapterIsLoopback("tolvane-none0"));
}

struct AdapterErrorCase {
    const char* name;
    const char* adapter;
};
// Names the case in test listings.
inline void PrintTo(const AdapterErrorCase& c, std::ostream* os) { *os << c.name; }


class AdapterErrors : public testing::TestWithParam<AdapterErrorCase> {};

TEST_P(AdapterErrors, UnknownAdaptersCannotBeOpened) {
    std::uint8_t mac[6] = {};
    const std::string name = GetParam().adapter;
    EXPECT_EQ(packetError([&] { packet::getAdapterMacAddress(name, mac); }), "Unable to open the adapter");
    // The capture open asks for the hardware address first, so it fails the same way
    // before any capture exists.
    packet::PacketInterface capture;
    EXPECT_EQ(packetError([&] { capture.open(name, 2048, 1); }), "Unable to open the adapter");
    EXPECT_FALSE(capture.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Names, AdapterErrors,
                         testing::Values(AdapterErrorCase{"Unknown", "tolvane-none0"}, AdapterErrorCase{"Empty", ""},
                                         AdapterErrorCase{"LongerThanTheKernelTakes", "a-name-longer-than-ifnamsiz"},
                                         AdapterErrorCase{"CaptureOnlyPseudoDevice", "any"}),
                         [](const testing::TestParamInfo<AdapterErrorCase>& info) { return std::string(info.param.name); });

TEST(PacketInterface, NothingWorksBeforeOpenAndCloseIsIdempotent) {
    packet::PacketInterface capture;
    const std::uint8_t frame[54] = {};
    EXPECT_EQ(packetError([&] { capture.sendPacket(frame, sizeof frame); }),
              "PacketInterface::sendPacket Failed: Interface not opened");
    const pcap_pkthdr* header = nullptr;
    const std::uint8_t* bytes = nullptr;
    EXPECT_EQ(packetError([&] { capture.readPacket(header, bytes); }),
              "PacketInterface::readPacket Failed: Interface not opened");
    capture.close();
    capture.close();
    EXPECT_FALSE(capture.isOpen());
}

TEST(WinpcapPacketInterface, UnopenedInterfaceRaisesInterfaceNotOpened) {
    WinpcapPacketInterface iface;
    EXPECT_EQ(iface.localAddress().getAddress(), 0u);
    EXPECT_EQ(iface.preparedHeader(), packet::EthernetHeader{});
    const std::uint8_t packet[40] = {};
    EXPECT_EQ(packetError([&] { iface.send(packet, sizeof packet); }),
              "PacketInterface::sendPacket Failed: Interface not opened");
    ReceiveBuffer buffer;
    net::InetAddress from;
    EXPECT_EQ(packetError([&] { iface.read(buffer, from, 1000); }),
              "PacketInterface::readPacket Failed: Interface not opened");
}

}  // namespace
