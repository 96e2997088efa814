#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "net/AddressRules.h"
#include "probe/RequestCheck.h"

namespace {

// The two shapes the front ends send, after they have resolved the host.
TraceRequest traceRoute() {
    TraceRequest r;
    r.host = "198.18.4.100";
    r.hopCount = 30;
    r.timeoutMs = 1000;
    r.firstTtl = 1;
    r.firstPort = r.lastPort = 80;
    r.probesPerHop = 3;
    return r;
}

TraceRequest portTest() { return portTestRequest("198.18.4.100", 80); }

TraceRequest withHost(TraceRequest r, std::string host) {
    r.host = std::move(host);
    return r;
}

struct Case {
    const char* name;
    std::function<TraceRequest()> make;
    const char* problem;  // nullptr: accepted
};

}  // namespace

TEST(RequestCheck, AcceptsExactlyTheShapesTheFrontEndsSend) {
    const Case accepted[] = {
        {"port test", portTest, nullptr},
        {"trace route", traceRoute, nullptr},
        {"widest trace", [] { auto r = traceRoute(); r.hopCount = 255; r.probesPerHop = 10; return r; }, nullptr},
        {"narrowest trace", [] { auto r = traceRoute(); r.hopCount = 1; r.probesPerHop = 1; return r; }, nullptr},
        {"top port", [] { auto r = portTest(); r.firstPort = r.lastPort = 65535; return r; }, nullptr},
        {"loopback", [] { return withHost(portTest(), "127.0.0.1"); }, nullptr},
        {"IPv6", [] { return withHost(traceRoute(), "2001:db8:4::2"); }, nullptr},
        {"IPv6 loopback", [] { return withHost(portTest(), "::1"); }, nullptr},
        {"IPv6 of eight groups", [] { return withHost(portTest(), "2001:db8:1:2:3:4:5:6"); }, nullptr},
        {"last unicast address", [] { return withHost(portTest(), "223.255.255.255"); }, nullptr},
        // The trace settings' advanced part: another first TTL and wait per probe.
        {"trace from TTL 5", [] { auto r = traceRoute(); r.firstTtl = 5; r.hopCount = 26; return r; }, nullptr},
        {"trace of the last TTL alone", [] { auto r = traceRoute(); r.firstTtl = 255; r.hopCount = 1; return r; }, nullptr},
        {"trace from 128 to 255", [] { auto r = traceRoute(); r.firstTtl = 128; r.hopCount = 128; return r; }, nullptr},
        {"shortest wait", [] { auto r = portTest(); r.timeoutMs = 100; return r; }, nullptr},
        {"longest wait", [] { auto r = traceRoute(); r.timeoutMs = 10000; return r; }, nullptr},
        {"source address", [] { auto r = portTest(); r.sourceAddress = "198.18.1.10"; return r; }, nullptr},
        {"device", [] { auto r = traceRoute(); r.interfaceName = "enp0s31f6.100"; return r; }, nullptr},
        {"fast trace", [] { auto r = traceRoute(); r.fastTrace = true; return r; }, nullptr},
        {"quick test", [] { auto r = portTest(); r.quickTest = true; r.sendRate = 1000000; return r; }, nullptr},
        {"trace in one flow", [] { auto r = traceRoute(); r.keepOneFlow = true; return r; }, nullptr},
        {"fast trace in one flow", [] { auto r = traceRoute(); r.keepOneFlow = r.fastTrace = true; return r; }, nullptr},
        {"multipath at 90 %", [] { auto r = traceRoute(); r.multipathConfidence = 90; return r; }, nullptr},
        {"multipath at 99 %", [] { auto r = traceRoute(); r.multipathConfidence = 99; return r; }, nullptr},
        {"loopback source toward loopback", [] { auto r = withHost(portTest(), "127.0.0.1"); r.sourceAddress = "127.0.0.2"; return r; }, nullptr},
        {"link-local through a named device", [] { auto r = withHost(portTest(), "169.254.1.1"); r.interfaceName = "c0"; return r; }, nullptr},
        {"IPv4 just past 0.0.0.0/8", [] { return withHost(portTest(), "1.0.0.1"); }, nullptr},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.name);
        const auto problem = probe::requestProblem(c.make());
        EXPECT_FALSE(problem) << *problem;
    }
}

// Everything a front end never sends, and why it is refused.
TEST(RequestCheck, RefusesEverythingElse) {
    const Case refused[] = {
        // The destination: numeric IPv4 only, and one a TCP server can hold.
        {"host name", [] { return withHost(portTest(), "server"); },
         "the host \"server\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"name with a port", [] { return withHost(portTest(), "server:80"); },
         "the host \"server:80\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"address with a port", [] { return withHost(portTest(), "198.18.4.100:80"); },
         "the host \"198.18.4.100:80\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"empty host", [] { return withHost(portTest(), ""); },
         "the host \"\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"three octets", [] { return withHost(portTest(), "198.18.4"); },
         "the host \"198.18.4\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"one number", [] { return withHost(portTest(), "3323069540"); },
         "the host \"3323069540\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"octal-looking octet", [] { return withHost(portTest(), "198.018.4.100"); },
         "the host \"198.018.4.100\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"hexadecimal octet", [] { return withHost(portTest(), "0xc6.18.4.100"); },
         "the host \"0xc6.18.4.100\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"octet above 255", [] { return withHost(portTest(), "198.18.4.256"); },
         "the host \"198.18.4.256\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"trailing blank", [] { return withHost(portTest(), "198.18.4.100 "); },
         "the host \"198.18.4.100 \" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"trailing newline", [] { return withHost(portTest(), "198.18.4.100\n"); },
         "the host \"198.18.4.100\\x0A\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"NUL inside", [] { return withHost(portTest(), std::string("198.18.4.1\0" "00", 13)); },
         "the host \"198.18.4.1\\x0000\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"long name", [] { return withHost(portTest(), std::string(300, 'a')); },
         "the host \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...\" is not a numeric IPv4 "
         "or IPv6 address (the program resolves names itself)"},
        {"no address", [] { return withHost(portTest(), "0.0.0.0"); }, "the destination 0.0.0.0 is the unspecified address, which names no host"},
        {"this network", [] { return withHost(portTest(), "0.1.2.3"); },
         "the destination 0.1.2.3 is in 0.0.0.0/8, which names this network, not a host"},
        {"IPv4 link-local", [] { return withHost(portTest(), "169.254.1.1"); },
         "the destination 169.254.1.1 is a link-local address, which needs a device"},
        {"multicast", [] { return withHost(traceRoute(), "224.0.0.1"); },
         "the destination 224.0.0.1 is a multicast address"},
        {"last multicast", [] { return withHost(traceRoute(), "239.255.255.255"); },
         "the destination 239.255.255.255 is a multicast address"},
        {"reserved", [] { return withHost(portTest(), "240.0.0.1"); }, "the destination 240.0.0.1 is a reserved address"},
        {"broadcast", [] { return withHost(portTest(), "255.255.255.255"); },
         "the destination 255.255.255.255 is the broadcast address"},
        // IPv6: the one text form the front ends write, unicast, reachable without a zone.
        {"IPv6 in brackets", [] { return withHost(portTest(), "[2001:db8:4::2]"); },
         "the host \"[2001:db8:4::2]\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"IPv6 with a port", [] { return withHost(portTest(), "[2001:db8:4::2]:80"); },
         "the host \"[2001:db8:4::2]:80\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"IPv6 in upper case", [] { return withHost(portTest(), "2001:DB8:4::2"); },
         "the host \"2001:DB8:4::2\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"IPv6 with leading zeros", [] { return withHost(portTest(), "2001:0db8:4::2"); },
         "the host \"2001:0db8:4::2\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"IPv6 with a zone", [] { return withHost(portTest(), "fe80::1%eth0"); },
         "the host \"fe80::1%eth0\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"IPv6 unspecified", [] { return withHost(portTest(), "::"); }, "the destination :: is the unspecified address, which names no host"},
        {"IPv6 multicast", [] { return withHost(traceRoute(), "ff02::1"); },
         "the destination ff02::1 is a multicast address"},
        {"IPv6 link-local", [] { return withHost(portTest(), "fe80::1"); },
         "the destination fe80::1 is a link-local address, which needs a device"},
        {"IPv4-mapped", [] { return withHost(portTest(), "::ffff:198.18.4.100"); },
         "the destination ::ffff:198.18.4.100 is an IPv4-mapped address"},
        {"IPv4-compatible", [] { return withHost(portTest(), "::198.18.4.2"); },
         "the destination ::198.18.4.2 is an IPv4-compatible address"},
        {"IPv6 site-local", [] { return withHost(portTest(), "fec0::1"); },
         "the destination fec0::1 is a site-local address, which needs a device"},

        // One port, as the front ends resolved it.
        {"port range", [] { auto r = traceRoute(); r.portRangeGiven = true; r.firstPort = 20; r.lastPort = 22; return r; },
         "a port range is not accepted"},
        {"range of one port", [] { auto r = portTest(); r.portRangeGiven = true; return r; },
         "a port range is not accepted"},
        {"port 0", [] { auto r = portTest(); r.firstPort = r.lastPort = 0; return r; }, "the port 0 is outside 1 to 65535"},
        {"port 65536", [] { auto r = portTest(); r.firstPort = r.lastPort = 65536; return r; },
         "the port 65536 is outside 1 to 65535"},
        {"last port unlike the first", [] { auto r = portTest(); r.lastPort = 81; return r; },
         "the last port 81 is not the port 80"},
        {"last port left at 0", [] { auto r = traceRoute(); r.lastPort = 0; return r; },
         "the last port 0 is not the port 80"},

        {"quick test with no send budget", [] { auto r = portTest(); r.quickTest = true; r.sendRate = 0; return r; },
         "the send rate is 0 probes a second, outside 1 to 1000000"},
        {"quick trace", [] { auto r = traceRoute(); r.quickTest = true; return r; },
         "a quick test is a port test of one hop"},
        {"quick test with a client's SYN", [] { auto r = portTest(); r.quickTest = true; r.middleboxes = true; return r; },
         "a quick test sends the bare SYN, not a client's"},
        {"multipath at 89 %", [] { auto r = traceRoute(); r.multipathConfidence = 89; return r; },
         "the multipath confidence is 89 %, outside 90 to 99 %"},
        {"multipath at 100 %", [] { auto r = traceRoute(); r.multipathConfidence = 100; return r; },
         "the multipath confidence is 100 %, outside 90 to 99 %"},
        {"quick test in one flow", [] { auto r = portTest(); r.quickTest = r.keepOneFlow = true; return r; },
         "a quick test chooses no flows"},
        {"fast multipath trace", [] { auto r = traceRoute(); r.fastTrace = true; r.multipathConfidence = 95; return r; },
         "a multipath trace is not a fast trace"},

        // The wait per probe, the TTLs, hops and probes: the settings' ranges.
        {"wait too short", [] { auto r = portTest(); r.timeoutMs = 99; return r; },
         "the wait per probe is 99 ms, outside 100 to 10000 ms"},
        {"no wait", [] { auto r = traceRoute(); r.timeoutMs = 0; return r; },
         "the wait per probe is 0 ms, outside 100 to 10000 ms"},
        {"wait too long", [] { auto r = traceRoute(); r.timeoutMs = 60000; return r; },
         "the wait per probe is 60000 ms, outside 100 to 10000 ms"},
        {"TTL 0", [] { auto r = traceRoute(); r.firstTtl = 0; return r; }, "the first TTL 0 is outside 1 to 255"},
        {"TTL 256", [] { auto r = portTest(); r.firstTtl = 256; return r; }, "the first TTL 256 is outside 1 to 255"},
        {"trace of no hops", [] { auto r = traceRoute(); r.hopCount = 0; return r; }, "the hop count 0 is outside 1 to 255"},
        {"trace of 256 hops", [] { auto r = traceRoute(); r.hopCount = 256; return r; },
         "the hop count 256 is outside 1 to 255"},
        {"port test past TTL 255", [] { auto r = portTest(); r.hopCount = 129; return r; },
         "the hop count 129 is outside 1 to 128"},
        {"trace past TTL 255", [] { auto r = traceRoute(); r.firstTtl = 200; r.hopCount = 57; return r; },
         "the hop count 57 is outside 1 to 56"},
        {"trace without probes", [] { auto r = traceRoute(); r.probesPerHop = 0; return r; },
         "the probes per hop 0 are outside 1 to 10"},
        {"trace of 11 probes", [] { auto r = traceRoute(); r.probesPerHop = 11; return r; },
         "the probes per hop 11 are outside 1 to 10"},

        // The user's source address or device: what the route lookup can take.
        {"source name", [] { auto r = portTest(); r.sourceAddress = "client"; return r; },
         "the source address \"client\" is not a numeric unicast IPv4 address"},
        {"source with a port", [] { auto r = portTest(); r.sourceAddress = "198.18.1.10:5"; return r; },
         "the source address \"198.18.1.10:5\" is not a numeric unicast IPv4 address"},
        {"no source address", [] { auto r = portTest(); r.sourceAddress = "0.0.0.0"; return r; },
         "the source address \"0.0.0.0\" is not a numeric unicast IPv4 address"},
        {"multicast source", [] { auto r = traceRoute(); r.sourceAddress = "239.1.1.1"; return r; },
         "the source address \"239.1.1.1\" is not a numeric unicast IPv4 address"},
        {"loopback source toward another host", [] { auto r = portTest(); r.sourceAddress = "127.0.0.2"; return r; },
         "the source address 127.0.0.2 is a loopback address, which only reaches this host"},
        {"device with a slash", [] { auto r = portTest(); r.interfaceName = "../eth0"; return r; },
         "the device \"../eth0\" is not a network device name"},
        {"device with a blank", [] { auto r = portTest(); r.interfaceName = "eth 0"; return r; },
         "the device \"eth 0\" is not a network device name"},
        {"device of 16 bytes", [] { auto r = portTest(); r.interfaceName = "abcdefghijklmnop"; return r; },
         "the device \"abcdefghijklmnop\" is not a network device name"},
        {"device ..", [] { auto r = portTest(); r.interfaceName = ".."; return r; },
         "the device \"..\" is not a network device name"},

        // Fields every request of the system leaves alone.
        {"start flag", [] { auto r = portTest(); r.startFlag = 1; return r; }, "the start flag is 1, not 0"},
        {"next hop", [] { auto r = portTest(); r.nextHopOverride = "198.18.1.20"; return r; },
         "a next-hop override is not accepted"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe::requestProblem(c.make()).value_or("accepted"), c.problem);
    }
}

TEST(RequestCheck, DottedQuadIsReadAsTheFrontEndsWriteIt) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> address;
    } cases[] = {
        {"198.18.4.100", 0xC6120464u}, {"0.0.0.0", 0u},          {"255.255.255.255", 0xFFFFFFFFu},
        {"10.0.0.1", 0x0A000001u},     {"1.2.3", std::nullopt},  {"1.2.3.4.5", std::nullopt},
        {"1..3.4", std::nullopt},      {".1.2.3", std::nullopt}, {"1.2.3.4.", std::nullopt},
        {"01.2.3.4", std::nullopt},    {"1.2.3.1000", std::nullopt}, {"+1.2.3.4", std::nullopt},
        {" 1.2.3.4", std::nullopt},    {"1.2.3.4x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(probe::parseDottedQuad(c.text), c.address) << c.text;
}

// The edges of this host's subnets: the loopback device's 127.0.0.0/8 is on
// every host; the others as an adapter's address and prefix give them.
TEST(RequestCheck, RefusesTheEdgesOfLocalSubnets) {
    const std::vector<net::LocalSubnet> subnets{{0xC612010Au, 24}, {0xC6120201u, 31}, {0x0A000001u, 8}};
    const struct {
        std::uint32_t destination;
        const char* problem;  // nullptr: accepted
    } cases[] = {
        {0xC6120100u, "the destination 198.18.1.0 is the network address of the local subnet 198.18.1.0/24"},
        {0xC61201FFu, "the destination 198.18.1.255 is the broadcast address of the local subnet 198.18.1.0/24"},
        {0x0AFFFFFFu, "the destination 10.255.255.255 is the broadcast address of the local subnet 10.0.0.0/8"},
        {0xC6120101u, nullptr},
        {0xC6120200u, nullptr},  // a /31 link: both addresses are hosts
        {0xC6120201u, nullptr},
        {0xC6120300u, nullptr},  // no local subnet
    };
    for (const auto& c : cases) {
        const auto problem = net::subnetEdgeProblem(c.destination, subnets);
        EXPECT_EQ(problem.value_or("accepted"), c.problem ? c.problem : "accepted") << c.destination;
    }
    // What the host's own adapters give.
    EXPECT_EQ(probe::localSubnetProblem(withHost(portTest(), "127.255.255.255"), net::localSubnets()).value_or("accepted"),
              "the destination 127.255.255.255 is the broadcast address of the local subnet 127.0.0.0/8");
    EXPECT_FALSE(probe::localSubnetProblem(withHost(portTest(), "127.0.0.1"), net::localSubnets()));
}
