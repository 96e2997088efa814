#include <gtest/gtest.h>

#include <functional>

#include "EngineTestSupport.h"
#include "trace/ProbeExchange.h"

using namespace enginetest;

namespace {

const net::InetAddress kServer(ip("198.18.5.2"), 443);
const net::InetAddress kClient(ip("198.18.0.1"), 0);
const std::uint32_t kRouter = ip("198.18.1.1");

ProbePacket probe() {
    seedProbeRandom(4242);
    ProbePacket p;
    buildProbePacket(p, kServer, kClient, 3, false);
    return p;
}

// Patches one big-endian field of a built frame.
void put16(Bytes& b, std::size_t at, std::uint16_t v) { wire::storeBe16(b.data() + at, v); }
void put32(Bytes& b, std::size_t at, std::uint32_t v) { wire::storeBe32(b.data() + at, v); }

Bytes withTcp(std::uint8_t flags, const std::function<void(Bytes&)>& change = {}) {
    Bytes b = tcpReply(probe(), flags);
    if (change) change(b);
    return b;
}

Bytes withIcmp(std::uint8_t type, const std::function<void(Bytes&)>& change = {}, std::uint8_t quotedIhl = 5,
               std::size_t quotedTcpBytes = 8, std::uint8_t outerIhl = 5) {
    Bytes b = icmpError(probe(), type, kRouter, 0, quotedIhl, quotedTcpBytes, outerIhl);
    if (change) change(b);
    return b;
}

// Offsets in an ICMP error with plain headers: outer IPv4 20, ICMP 8, quoted IPv4 at 28, quoted TCP at 48.
constexpr std::size_t kQuotedIp = 28;
constexpr std::size_t kQuotedTcp = 48;

}  // namespace

TEST(ClassifyReply, AnswersAndNearMisses) {
    const ProbePacket p = probe();
    const std::uint32_t seq = p.tcp().sequence().get();
    struct Case {
        const char* name;
        Bytes received;
        ProbeOutcome expected;
    };
    const Case cases[] = {
        // TCP from the destination port.
        {"syn+ack", withTcp(0x12), ProbeOutcome::SynAck},
        {"rst", withTcp(0x04), ProbeOutcome::Reset},
        {"rst+ack", withTcp(0x14), ProbeOutcome::Reset},
        {"rst+syn+ack", withTcp(0x16), ProbeOutcome::Reset},
        {"syn alone", withTcp(0x02), ProbeOutcome::NoReply},
        {"ack alone", withTcp(0x10), ProbeOutcome::NoReply},
        {"syn+ack acknowledging another number", withTcp(0x12, [&](Bytes& b) { put32(b, 28, seq + 2); }),
         ProbeOutcome::NoReply},
        {"syn+ack acknowledging the sequence itself", withTcp(0x12, [&](Bytes& b) { put32(b, 28, seq); }),
         ProbeOutcome::NoReply},
        {"from another source port", withTcp(0x12, [](Bytes& b) { put16(b, 20, 444); }), ProbeOutcome::NoReply},
        {"to another destination port",
         withTcp(0x14, [&](Bytes& b) { put16(b, 22, static_cast<std::uint16_t>(p.tcp().sourcePort().get() + 1)); }),
         ProbeOutcome::NoReply},
        {"from another host", withTcp(0x12, [](Bytes& b) { put32(b, 12, ip("198.18.5.3")); }),
         ProbeOutcome::NoReply},
        {"to another host", withTcp(0x12, [](Bytes& b) { put32(b, 16, ip("198.18.0.9")); }), ProbeOutcome::NoReply},
        {"our own probe echoed back (loopback)", Bytes(p.packet().begin(), p.packet().end()), ProbeOutcome::NoReply},
        {"outer header with options",
         [] {
             Bytes b = withTcp(0x12);
             Bytes opt(b.size() + 4, 1);  // four option bytes: NOP NOP NOP NOP
             std::copy(b.begin(), b.begin() + 20, opt.begin());
             std::copy(b.begin() + 20, b.end(), opt.begin() + 24);
             opt[0] = 0x46;
             return opt;
         }(),
         ProbeOutcome::SynAck},
        {"tcp header cut at 19 bytes", withTcp(0x12, [](Bytes& b) { b.resize(39); }), ProbeOutcome::NoReply},
        {"ihl 4", withTcp(0x12, [](Bytes& b) { b[0] = 0x44; }), ProbeOutcome::NoReply},
        {"ihl 0", withTcp(0x12, [](Bytes& b) { b[0] = 0x40; }), ProbeOutcome::NoReply},
        {"ihl pointing past the packet", withTcp(0x12, [](Bytes& b) { b[0] = 0x4F; }), ProbeOutcome::NoReply},
        {"ihl leaving too little for tcp", withTcp(0x12, [](Bytes& b) { b[0] = 0x46; }), ProbeOutcome::NoReply},
        {"other protocol (udp)", withTcp(0x12, [](Bytes& b) { b[9] = 17; }), ProbeOutcome::NoReply},
        {"19 bytes", Bytes(19, 0x45), ProbeOutcome::NoReply},
        {"nothing", Bytes{}, ProbeOutcome::NoReply},

        // ICMP quoting the probe.
        {"time exceeded", withIcmp(11), ProbeOutcome::TimeExceeded},
        {"time exceeded, fragment reassembly code", withIcmp(11, [](Bytes& b) { b[21] = 1; }),
         ProbeOutcome::TimeExceeded},
        {"unreachable", withIcmp(3), ProbeOutcome::Unreachable},
        {"source quench", withIcmp(4), ProbeOutcome::SourceQuench},
        {"redirect", withIcmp(5), ProbeOutcome::Redirect},
        {"echo reply", withIcmp(0), ProbeOutcome::NoReply},
        {"echo request", withIcmp(8), ProbeOutcome::NoReply},
        {"parameter problem", withIcmp(12), ProbeOutcome::NoReply},
        {"quoting the whole tcp header", withIcmp(11, {}, 5, 20), ProbeOutcome::TimeExceeded},
        {"quoted header with options", withIcmp(11, {}, 7), ProbeOutcome::TimeExceeded},
        {"outer header with options", withIcmp(11, {}, 5, 8, 6), ProbeOutcome::TimeExceeded},
        {"quoting another sequence", withIcmp(11, [&](Bytes& b) { put32(b, kQuotedTcp + 4, seq + 1); }),
         ProbeOutcome::NoReply},
        {"quoting another destination port", withIcmp(11, [](Bytes& b) { put16(b, kQuotedTcp + 2, 80); }),
         ProbeOutcome::NoReply},
        {"quoting another destination", withIcmp(3, [](Bytes& b) { put32(b, kQuotedIp + 16, ip("198.18.5.3")); }),
         ProbeOutcome::NoReply},
        {"quoting another identification",
         withIcmp(11, [&](Bytes& b) { put16(b, kQuotedIp + 4, static_cast<std::uint16_t>(probeIdentification() + 1)); }),
         ProbeOutcome::NoReply},
        // Another run's probe toward the same server and port differs in what it
        // carries; a quote of it is no answer to this one.
        {"quoting another source port",
         withIcmp(11, [&](Bytes& b) { put16(b, kQuotedTcp, static_cast<std::uint16_t>(p.tcp().sourcePort().get() + 1)); }),
         ProbeOutcome::NoReply},
        {"quoting another source address", withIcmp(11, [](Bytes& b) { put32(b, kQuotedIp + 12, ip("198.18.0.2")); }),
         ProbeOutcome::NoReply},
        {"quoting another protocol (udp)", withIcmp(3, [](Bytes& b) { b[kQuotedIp + 9] = 17; }), ProbeOutcome::NoReply},
        {"sent to another address", withIcmp(11, [](Bytes& b) { put32(b, 16, ip("198.18.0.2")); }),
         ProbeOutcome::NoReply},
        {"quoting the probe with the router's TTL and checksum", withIcmp(11, [](Bytes& b) {
             b[kQuotedIp + 8] = 0;
             put16(b, kQuotedIp + 10, 0xBEEF);
         }),
         ProbeOutcome::TimeExceeded},
        {"quote cut inside the sequence", withIcmp(11, [](Bytes& b) { b.resize(kQuotedTcp + 7); }),
         ProbeOutcome::NoReply},
        {"quote cut inside the quoted ip header", withIcmp(11, [](Bytes& b) { b.resize(kQuotedIp + 19); }),
         ProbeOutcome::NoReply},
        {"quote of options cut short", withIcmp(11, [](Bytes& b) { b.resize(kQuotedIp + 28 + 7); }, 7),
         ProbeOutcome::NoReply},
        {"quoted ihl 4", withIcmp(11, [](Bytes& b) { b[kQuotedIp] = 0x44; }), ProbeOutcome::NoReply},
        {"quoted ihl pointing past the packet", withIcmp(11, [](Bytes& b) { b[kQuotedIp] = 0x4F; }),
         ProbeOutcome::NoReply},
        {"icmp header cut at 7 bytes", withIcmp(11, [](Bytes& b) { b.resize(27); }), ProbeOutcome::NoReply},
        {"icmp with no quote", withIcmp(11, [](Bytes& b) { b.resize(28); }), ProbeOutcome::NoReply},
    };
    for (const Case& c : cases) {
        // A copy of exactly the delivered bytes, so the sanitizers catch any read past them.
        const std::vector<std::uint8_t> exact(c.received);
        EXPECT_EQ(classifyReply(p, std::span<const std::uint8_t>(exact.data(), exact.size())), c.expected) << c.name;
    }
}

TEST(ClassifyReply, AcknowledgementWrapsAroundTheTop) {
    ProbePacket p = probe();
    p.tcp().sequence().set(0xFFFFFFFF);
    Bytes b = tcpReply(p, 0x12);
    EXPECT_EQ(wire::loadBe32(b.data() + 28), 0u);
    EXPECT_EQ(classifyReply(p, b), ProbeOutcome::SynAck);
}

// On the loopback device the capture hands back our own frames: neither the
// probe nor the reset that follows a SYN/ACK may pass for an answer.
TEST(ClassifyReply, OwnFramesOnLoopbackAreNoAnswer) {
    const net::InetAddress local(ip("127.0.0.1"), 0);
    for (std::uint16_t port : {443, 9000, 20000, 40000}) {
        seedProbeRandom(port);
        ProbePacket p;
        buildProbePacket(p, net::InetAddress(ip("127.0.0.1"), port), local, 128, false);
        ProbePacket reset;
        buildResetPacket(reset, p, p.tcp().sequence().get() + 1u);
        EXPECT_EQ(classifyReply(p, std::span<const std::uint8_t>(p.bytes)), ProbeOutcome::NoReply) << port;
        EXPECT_EQ(classifyReply(p, std::span<const std::uint8_t>(reset.bytes)), ProbeOutcome::NoReply) << port;
    }
}

// Two runs toward one server and port, each seeded on its own: whatever answers
// one run's probe (a SYN/ACK, a reset, a router's or the server's ICMP) is no
// answer to the other's, also when the two share the source port or the
// sequence number by chance.
TEST(ClassifyReply, AnswersToAnotherRunsProbeAreNoAnswer) {
    const auto build = [](std::uint32_t seed, std::uint32_t ttl) {
        seedProbeRandom(seed);
        ProbePacket p;
        buildProbePacket(p, kServer, kClient, ttl, false);
        return p;
    };
    const ProbePacket portTest = build(1111, 128);
    const ProbePacket traceHop1 = build(2222, 1);
    ProbePacket samePort = build(3333, 1);
    samePort.tcp().sourcePort().set(portTest.tcp().sourcePort().get());
    ProbePacket sameSequence = build(4444, 128);
    sameSequence.tcp().sequence().set(portTest.tcp().sequence().get());

    const struct {
        const char* name;
        Bytes answer;  // to portTest
        ProbeOutcome own;
    } answers[] = {
        {"syn+ack", tcpReply(portTest, 0x12), ProbeOutcome::SynAck},
        {"rst+ack", tcpReply(portTest, 0x14), ProbeOutcome::Reset},
        {"time exceeded", icmpError(portTest, 11, kRouter), ProbeOutcome::TimeExceeded},
        {"port unreachable", icmpError(portTest, 3, kServer.getAddress(), 3), ProbeOutcome::Unreachable},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(classifyReply(portTest, a.answer), a.own);
        for (const ProbePacket* other : std::initializer_list<const ProbePacket*>{&traceHop1, &samePort, &sameSequence})
            EXPECT_EQ(classifyReply(*other, a.answer), ProbeOutcome::NoReply);
    }
}

TEST(ProbeRandom, KernelSeedsDifferFromRunToRun) {
    const std::uint32_t first = kernelRandomSeed();
    bool differs = false;
    // Four equal draws of 32 random bits would be a chance of 2^-96: a fixed seed.
    for (int i = 0; i < 3 && !differs; ++i) differs = kernelRandomSeed() != first;
    EXPECT_TRUE(differs);
}
