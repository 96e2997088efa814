#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/InetAddress.h"
#include "net/SocketException.h"

using net::InetAddress;
using net::SocketException;

namespace {
std::string whatOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SocketException& e) {
        return e.what();
    }
    return "(no exception)";
}
}  // namespace

TEST(InetAddress, DefaultIsTheEmptyAddress) {
    InetAddress a;
    EXPECT_EQ(a.getAddress(), 0u);
    EXPECT_EQ(a.getPort(), 0);
    EXPECT_EQ(a.toString(), "0.0.0.0");
}

TEST(InetAddress, DottedTextNeedsNoLookup) {
    InetAddress a("1.2.3.4");
    EXPECT_EQ(a.getAddress(), 0x01020304u);
    EXPECT_EQ(a.getPort(), 0);
    EXPECT_EQ(InetAddress(0xC0A801FEu, 0).toString(), "192.168.1.254");
}

TEST(InetAddress, PortTextsAfterTheColon) {
    struct Case {
        const char* text;
        std::uint16_t port;
    };
    for (const Case& c : {Case{"127.0.0.1:8080", 8080}, Case{"localhost:  8080\t", 8080},
                          Case{"localhost:65535", 65535}, Case{"127.0.0.1:http", 80}}) {
        InetAddress a(c.text);
        EXPECT_EQ(a.getPort(), c.port) << c.text;
        EXPECT_EQ(a.getAddress(), 0x7F000001u) << c.text;
    }
}

TEST(InetAddress, PortIsStoredInNetworkOrder) {
    InetAddress a("127.0.0.1", 80);
    EXPECT_EQ(a.getPort(), 80);
    unsigned char bytes[2];
    std::memcpy(bytes, &a.sockAddrIn().sin_port, 2);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x50);
    EXPECT_EQ(a.getSockAddr()->sa_family, AF_INET);
}

TEST(InetAddress, NonNumericPortTextsAreServiceNames) {
    // 65536, 80x and "" are not numbers, so they are looked up as services and fail.
    for (const char* text : {"127.0.0.1:65536", "127.0.0.1:80x", "127.0.0.1:", "a:b:c"}) {
        const std::string what = whatOf([&] { InetAddress{text}; });
        EXPECT_EQ(what.rfind("InetAddress::getservbyname: ", 0), 0u) << text << " -> " << what;
    }
}

TEST(InetAddress, UnknownServiceIsReportedBeforeTheHost) {
    const std::string what = whatOf([] { InetAddress("no-such-host.invalid", "no-such-service", "tcp"); });
    EXPECT_EQ(what.rfind("InetAddress::getservbyname: ", 0), 0u) << what;
}

TEST(InetAddress, LocalhostResolves) {
    EXPECT_EQ(InetAddress("localhost", 443).getAddress() >> 24, 127u);
}

TEST(InetAddress, ReverseLookupOfLoopback) {
    EXPECT_FALSE(InetAddress(0x7F000001u, 0).lookupHostName().empty());
}

TEST(InetAddress, SetAndCopy) {
    InetAddress a;
    a.set(0x0A000001u, 8080);
    InetAddress b = a;
    EXPECT_EQ(b.toString(), "10.0.0.1");
    EXPECT_EQ(b.getPort(), 8080);
    b.setPort(1);
    EXPECT_EQ(a.getPort(), 8080);
}

// IPv6 text in, RFC 5952 text out, with the port where the text gave one.
TEST(InetAddress, Ipv6TextsAndTheirPorts) {
    struct Case {
        const char* text;
        const char* address;
        std::uint16_t port;
    };
    for (const Case& c : {Case{"::1", "::1", 0}, Case{"[::1]", "::1", 0}, Case{"[::1]:443", "::1", 443},
                          Case{"[2001:db8:4::2]:80", "2001:db8:4::2", 80}, Case{"[2001:db8::1]:http", "2001:db8::1", 80},
                          Case{"[2001:db8::1]:  8080\t", "2001:db8::1", 8080},
                          // A bare literal keeps all its groups: the last one is no port.
                          Case{"2001:db8::80", "2001:db8::80", 0},
                          // RFC 5952: lower case, no leading zeros, the longest zero run as ::,
                          // the first of two equal runs, never :: for one zero group.
                          Case{"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1", 0},
                          Case{"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1", 0},
                          Case{"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1", 0},
                          Case{"2001:0:0:1:0:0:0:1", "2001:0:0:1::1", 0}, Case{"::ffff:198.18.4.100", "::ffff:198.18.4.100", 0},
                          Case{"0:0:0:0:0:0:0:0", "::", 0}}) {
        const InetAddress a(c.text);
        EXPECT_TRUE(a.isIpv6()) << c.text;
        EXPECT_EQ(a.toString(), c.address) << c.text;
        EXPECT_EQ(a.getPort(), c.port) << c.text;
        EXPECT_EQ(a.getAddress(), 0u) << c.text;
    }
    EXPECT_EQ(InetAddress("[2001:db8::1]:443").toEndpointString(), "[2001:db8::1]:443");
    EXPECT_EQ(InetAddress("10.0.0.1:80").toEndpointString(), "10.0.0.1:80");
    EXPECT_EQ(InetAddress("[2001:db8::1]:443").getSockAddr()->sa_family, AF_INET6);
    EXPECT_EQ(InetAddress("[2001:db8::1]:443").socketAddressLength(), sizeof(sockaddr_in6));
}

TEST(InetAddress, BadIpv6TextsAreRefusedInWords) {
    for (const char* text : {"[::1", "[::1]x", "[not-an-address]:80", "[198.18.4.100]:80", "[]:80"}) {
        const std::string what = whatOf([&] { InetAddress{text}; });
        EXPECT_EQ(what, "InetAddress::hostToAddr: Host not found") << text;
    }
    EXPECT_EQ(whatOf([] { InetAddress{"[::1]:no-such-service"}; }).rfind("InetAddress::getservbyname: ", 0), 0u);
}

// Literals take their own family; a choice that excludes it says there is no
// address of that kind.
TEST(InetAddress, FamilyChoiceAndLiterals) {
    using net::FamilyChoice;
    EXPECT_EQ(InetAddress::resolveHost("::1", FamilyChoice::PreferIpv4).toString(), "::1");
    EXPECT_EQ(InetAddress::resolveHost("127.0.0.1", FamilyChoice::PreferIpv6).toString(), "127.0.0.1");
    EXPECT_EQ(InetAddress::resolveHost("[::1]", FamilyChoice::OnlyIpv6).toString(), "::1");
    const std::string noData = "InetAddress::hostToAddr: No host data of that type was found";
    EXPECT_EQ(whatOf([] { InetAddress::resolveHost("::1", net::FamilyChoice::OnlyIpv4); }), noData);
    EXPECT_EQ(whatOf([] { InetAddress::resolveHost("127.0.0.1", net::FamilyChoice::OnlyIpv6); }), noData);
    EXPECT_EQ(InetAddress("localhost", 80, FamilyChoice::PreferIpv4).toString(), "127.0.0.1");
}

TEST(InetAddress, EmptinessAndSameAddressAcrossFamilies) {
    EXPECT_TRUE(InetAddress().isEmpty());
    EXPECT_TRUE(InetAddress("::").isEmpty());
    EXPECT_FALSE(InetAddress("::1").isEmpty());
    EXPECT_TRUE(InetAddress("[::1]:5").sameAddress(InetAddress("::1")));
    EXPECT_FALSE(InetAddress("::1").sameAddress(InetAddress("127.0.0.1")));
    // :: and 0.0.0.0 both mean none, but they are not the same address.
    EXPECT_FALSE(InetAddress("::").sameAddress(InetAddress()));
    InetAddress a("[2001:db8::1]:443");
    a.setPort(80);
    EXPECT_EQ(a.toEndpointString(), "[2001:db8::1]:80");
    a.setAddress(0x0A000001u);  // back to IPv4, the port kept
    EXPECT_EQ(a.toEndpointString(), "10.0.0.1:80");
    EXPECT_FALSE(a.isIpv6());
}

TEST(InetAddress, ReverseLookupOfIpv6Loopback) {
    // The hosts file of a Debian system names ::1; where it does not, the failure names the operation.
    try {
        EXPECT_FALSE(InetAddress("::1").lookupHostName().empty());
    } catch (const SocketException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("InetAddress::lookupHostName", 0), 0u);
    }
}
