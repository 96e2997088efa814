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
