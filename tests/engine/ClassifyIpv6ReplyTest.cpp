// Reply matching for IPv6 probes: the server's SYN/ACK and reset, and the
// ICMPv6 errors that quote the probe (time exceeded, destination unreachable,
// packet too big), against near misses and hostile or truncated packets.
#include <gtest/gtest.h>

#include <functional>

#include "EngineTestSupport.h"
#include "trace/ProbeExchange.h"

using namespace enginetest;

namespace {

const net::Ipv6Bytes kServer{0x20, 0x01, 0x0d, 0xb8, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00};  // 2001:db8:4::100
const net::Ipv6Bytes kClient{0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};     // 2001:db8:1::10
const net::Ipv6Bytes kRouter{0x20, 0x01, 0x0d, 0xb8, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};     // 2001:db8:2::2

constexpr std::size_t kTcp = 40;          // in a TCP reply
constexpr std::size_t kQuotedIp = 48;     // in an ICMPv6 error: outer IPv6 40, ICMPv6 8
constexpr std::size_t kQuotedTcp = 88;

ProbePacket probe() {
    seedProbeRandom(4242);
    ProbePacket p;
    buildProbePacket(p, net::InetAddress(kServer, 443), net::InetAddress(kClient, 0), 3, false);
    return p;
}

void put16(Bytes& b, std::size_t at, std::uint16_t v) { wire::storeBe16(b.data() + at, v); }
void put32(Bytes& b, std::size_t at, std::uint32_t v) { wire::storeBe32(b.data() + at, v); }
void putAddress(Bytes& b, std::size_t at, const net::Ipv6Bytes& a) { std::copy(a.begin(), a.end(), b.begin() + at); }

Bytes ipv6Header(const net::Ipv6Bytes& from, const net::Ipv6Bytes& to, std::uint8_t next, std::size_t payload) {
    Bytes b(40 + payload, 0);
    b[0] = 0x60;
    put16(b, 4, static_cast<std::uint16_t>(payload));
    b[6] = next;
    b[7] = 64;
    putAddress(b, 8, from);
    putAddress(b, 24, to);
    return b;
}

Bytes tcpReply6(std::uint8_t flags, const std::function<void(Bytes&)>& change = {}) {
    const ProbePacket p = probe();
    Bytes b = ipv6Header(kServer, kClient, 6, 20);
    put16(b, kTcp, p.tcp().destinationPort().get());
    put16(b, kTcp + 2, p.tcp().sourcePort().get());
    put32(b, kTcp + 8, p.tcp().sequence().get() + 1u);
    b[kTcp + 12] = 0x50;
    b[kTcp + 13] = flags;
    if (change) change(b);
    return b;
}

// An ICMPv6 error from the router that quotes the probe's IPv6 header and the
// first quotedTcpBytes of its TCP header.
Bytes icmpv6Error(std::uint8_t type, std::uint8_t code = 0, const std::function<void(Bytes&)>& change = {},
                  std::size_t quotedTcpBytes = 20) {
    const ProbePacket p = probe();
    Bytes b = ipv6Header(kRouter, kClient, 58, 8 + 40 + quotedTcpBytes);
    b[40] = type;
    b[41] = code;
    std::copy(p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(40 + quotedTcpBytes), b.begin() + kQuotedIp);
    if (change) change(b);
    return b;
}

}  // namespace

TEST(ClassifyIpv6Reply, AnswersAndNearMisses) {
    const ProbePacket p = probe();
    const std::uint32_t seq = p.tcp().sequence().get();
    struct Case {
        const char* name;
        Bytes received;
        ProbeOutcome expected;
    };
    const Case cases[] = {
        {"syn+ack", tcpReply6(0x12), ProbeOutcome::SynAck},
        {"rst+ack", tcpReply6(0x14), ProbeOutcome::Reset},
        {"ack alone", tcpReply6(0x10), ProbeOutcome::NoReply},
        {"acknowledging another number", tcpReply6(0x12, [&](Bytes& b) { put32(b, kTcp + 8, seq + 2); }),
         ProbeOutcome::NoReply},
        {"from another port", tcpReply6(0x12, [](Bytes& b) { put16(b, kTcp, 444); }), ProbeOutcome::NoReply},
        {"from another host", tcpReply6(0x12, [](Bytes& b) { b[8 + 15] ^= 1; }), ProbeOutcome::NoReply},
        {"to another host", tcpReply6(0x12, [](Bytes& b) { b[24 + 15] ^= 1; }), ProbeOutcome::NoReply},
        {"our own probe echoed back (loopback)", Bytes(p.packet().begin(), p.packet().end()), ProbeOutcome::NoReply},
        {"tcp cut at 19 bytes", tcpReply6(0x12, [](Bytes& b) { b.resize(kTcp + 19); }), ProbeOutcome::NoReply},
        // The payload length is the packet's end: a shorter one leaves no TCP header.
        {"payload length shorter than tcp", tcpReply6(0x12, [](Bytes& b) { put16(b, 4, 19); }), ProbeOutcome::NoReply},
        {"payload length past the capture", tcpReply6(0x12, [](Bytes& b) { put16(b, 4, 0xFFFF); }),
         ProbeOutcome::SynAck},
        {"an extension header first", tcpReply6(0x12, [](Bytes& b) { b[6] = 0; }), ProbeOutcome::NoReply},
        {"version 4 in an IPv6 reply's place", tcpReply6(0x12, [](Bytes& b) { b[0] = 0x40; }), ProbeOutcome::NoReply},
        {"39 bytes", Bytes(39, 0x60), ProbeOutcome::NoReply},
        {"version nibble alone", Bytes{0x60}, ProbeOutcome::NoReply},

        {"time exceeded", icmpv6Error(3), ProbeOutcome::TimeExceeded},
        {"time exceeded, reassembly", icmpv6Error(3, 1), ProbeOutcome::TimeExceeded},
        {"unreachable, port", icmpv6Error(1, 4), ProbeOutcome::Unreachable},
        {"unreachable, prohibited", icmpv6Error(1, 1), ProbeOutcome::Unreachable},
        {"packet too big", icmpv6Error(2), ProbeOutcome::Unreachable},
        {"parameter problem", icmpv6Error(4), ProbeOutcome::NoReply},
        {"echo reply", icmpv6Error(129), ProbeOutcome::NoReply},
        {"neighbour advertisement", icmpv6Error(136), ProbeOutcome::NoReply},
        {"quoting only 8 bytes of tcp", icmpv6Error(3, 0, {}, 8), ProbeOutcome::TimeExceeded},
        {"quoting 7 bytes of tcp", icmpv6Error(3, 0, {}, 7), ProbeOutcome::NoReply},
        {"quoting another sequence", icmpv6Error(3, 0, [&](Bytes& b) { put32(b, kQuotedTcp + 4, seq + 1); }),
         ProbeOutcome::NoReply},
        {"quoting another source port", icmpv6Error(3, 0, [](Bytes& b) { b[kQuotedTcp] ^= 1; }), ProbeOutcome::NoReply},
        {"quoting another destination port", icmpv6Error(3, 0, [](Bytes& b) { put16(b, kQuotedTcp + 2, 80); }),
         ProbeOutcome::NoReply},
        {"quoting another destination", icmpv6Error(1, 0, [](Bytes& b) { b[kQuotedIp + 24 + 15] ^= 1; }),
         ProbeOutcome::NoReply},
        {"quoting another source", icmpv6Error(3, 0, [](Bytes& b) { b[kQuotedIp + 8 + 15] ^= 1; }),
         ProbeOutcome::NoReply},
        {"quoting udp", icmpv6Error(3, 0, [](Bytes& b) { b[kQuotedIp + 6] = 17; }), ProbeOutcome::NoReply},
        {"quoting an IPv4 header", icmpv6Error(3, 0, [](Bytes& b) { b[kQuotedIp] = 0x45; }), ProbeOutcome::NoReply},
        {"sent to another host", icmpv6Error(3, 0, [](Bytes& b) { b[24 + 15] ^= 1; }), ProbeOutcome::NoReply},
        // A router may reset the flow label or hop limit; neither is compared.
        {"quoted hop limit and flow label changed", icmpv6Error(3, 0, [](Bytes& b) { b[kQuotedIp + 7] = 1; b[kQuotedIp + 3] ^= 0x55; }),
         ProbeOutcome::TimeExceeded},
        {"icmpv6 header cut", icmpv6Error(3, 0, [](Bytes& b) { b.resize(44); }), ProbeOutcome::NoReply},
        {"quote cut inside the IPv6 header", icmpv6Error(3, 0, [](Bytes& b) { b.resize(kQuotedIp + 39); }),
         ProbeOutcome::NoReply},
        {"payload length ending the quote early", icmpv6Error(3, 0, [](Bytes& b) { put16(b, 4, 8 + 40 + 4); }),
         ProbeOutcome::NoReply},
    };
    for (const Case& c : cases) EXPECT_EQ(classifyReply(p, c.received), c.expected) << c.name;
}

// An IPv4 probe never takes an IPv6 packet for its answer, nor the reverse,
// even where the bytes at the IPv4 offsets would match.
TEST(ClassifyIpv6Reply, FamiliesNeverAnswerEachOther) {
    const ProbePacket v6 = probe();
    seedProbeRandom(4242);
    ProbePacket v4;
    buildProbePacket(v4, net::InetAddress(0xC6120502u, 443), net::InetAddress(0xC6120001u, 0), 3, false);
    EXPECT_EQ(classifyReply(v4, tcpReply6(0x12)), ProbeOutcome::NoReply);
    EXPECT_EQ(classifyReply(v6, tcpReply(v4, 0x12)), ProbeOutcome::NoReply);
    EXPECT_EQ(classifyReply(v6, icmpError(v4, 11, 0xC6120101u)), ProbeOutcome::NoReply);
}

TEST(Ipv6ProbePacket, HopLimitFlowLabelAndTheResetThatFollows) {
    seedProbeRandom(7);
    const std::uint32_t flow = probeFlowLabel();
    ProbePacket first, second;
    buildProbePacket(first, net::InetAddress(kServer, 443), net::InetAddress(kClient, 0), 5, false);
    buildProbePacket(second, net::InetAddress(kServer, 443), net::InetAddress(kClient, 0), 6, false);
    EXPECT_EQ(first.size(), ProbePacket::kIpv6Length);
    EXPECT_EQ(first.ip6().hopLimit().get(), 5);
    EXPECT_EQ(first.ip6().nextHeader().get(), 6);
    EXPECT_EQ(first.ip6().payloadLength().get(), 20);
    // One flow for the whole run; a new run (seed) draws another.
    EXPECT_NE(flow, 0u);
    EXPECT_EQ(first.ip6().flowLabel(), flow);
    EXPECT_EQ(second.ip6().flowLabel(), flow);
    seedProbeRandom(8);
    EXPECT_NE(probeFlowLabel(), flow);

    ProbePacket reset;
    buildResetPacket(reset, first, first.tcp().sequence().get() + 1u);
    EXPECT_TRUE(reset.isIpv6());
    EXPECT_TRUE(reset.tcp().rst());
    EXPECT_EQ(reset.tcp().sourcePort().get(), first.tcp().sourcePort().get());
    EXPECT_EQ(reset.tcp().sequence().get(), first.tcp().sequence().get() + 1u);
    EXPECT_EQ(reset.ip6().hopLimit().get(), 5);
    EXPECT_TRUE(std::equal(reset.bytes.begin() + 8, reset.bytes.begin() + 40, first.bytes.begin() + 8));
}
