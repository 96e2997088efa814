#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "trace/ProbePacket.h"

namespace {

std::vector<std::uint8_t> hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

std::vector<std::uint8_t> slice(const ProbePacket& p, std::size_t from, std::size_t to) {
    return {p.bytes.begin() + from, p.bytes.begin() + to};
}

std::uint16_t tcpChecksumOver(const ProbePacket& p) {
    std::uint8_t buf[32] = {};
    std::copy(p.bytes.begin() + 12, p.bytes.begin() + 20, buf);  // source, destination
    buf[9] = 6;
    buf[11] = 20;
    std::copy(p.bytes.begin() + 20, p.bytes.begin() + ProbePacket::kLength, buf + 12);
    return internetChecksum(buf, sizeof buf);
}

const net::InetAddress kDestination(0x0A000002, 80);  // 10.0.0.2:80
const net::InetAddress kSource(0x0A000001, 0);        // 10.0.0.1

}  // namespace

// The TCP halves were worked out by hand from the generator's first three
// draws after seed 12345 (7584, 19164, 25795): sequence 7584 x 32768 + 19164 =
// 0x0ED04ADC, source port 1024 + 25795 x 31744 / 32768 = 26012 (0x659C), the
// ports below the kernel's default ephemeral range being 1024..32767.
TEST(ProbePacket, BuildsExactBytes) {
    struct Case {
        const char* name;
        bool reset;
        const char* ipWithoutIdAndChecksum;  // bytes 0..3, 6..9, 12..19
        const char* tcp;                     // bytes 20..39
    };
    const Case cases[] = {
        {"syn", false, "45 00 00 28  40 00 05 06  0a 00 00 01 0a 00 00 02",
         "65 9c 00 50 0e d0 4a dc 00 00 00 00 50 02 ff ff dc 47 00 00"},
        {"fresh reset", true, "45 00 00 28  40 00 05 06  0a 00 00 01 0a 00 00 02",
         "65 9c 00 50 0e d0 4a dc 00 00 00 01 50 04 00 00 dc 44 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seedProbeRandom(12345);
        ProbePacket p;
        buildProbePacket(p, kDestination, kSource, 5, c.reset);
        std::vector<std::uint8_t> ip = slice(p, 0, 4);
        for (auto part : {slice(p, 6, 10), slice(p, 12, 20)}) ip.insert(ip.end(), part.begin(), part.end());
        EXPECT_EQ(ip, hex(c.ipWithoutIdAndChecksum));
        EXPECT_EQ(slice(p, 20, 40), hex(c.tcp));
        EXPECT_EQ(p.ip().identification().get(), static_cast<std::uint16_t>(getpid()));
        EXPECT_EQ(internetChecksum(p.data(), 20), 0) << "IPv4 checksum does not verify";
        EXPECT_EQ(tcpChecksumOver(p), 0) << "TCP checksum does not verify";
    }
}

TEST(ProbePacket, ResetAnswersTheProbeFromItsOwnPort) {
    seedProbeRandom(12345);
    ProbePacket probe;
    buildProbePacket(probe, kDestination, kSource, 5, false);
    ProbePacket reset;
    buildResetPacket(reset, probe, 0x0ED04ADD);
    EXPECT_EQ(slice(reset, 20, 40), hex("65 9c 00 50 0e d0 4a dd 00 00 00 01 50 04 00 00 dc 43 00 00"));
    EXPECT_EQ(slice(reset, 0, 10), slice(probe, 0, 10));  // same TTL, identification and addresses
    EXPECT_EQ(slice(reset, 12, 20), slice(probe, 12, 20));
    EXPECT_EQ(internetChecksum(reset.data(), 20), 0);
    EXPECT_EQ(tcpChecksumOver(reset), 0);
    // The reset draws nothing: the next probe gets the draws the reset did not take.
    ProbePacket next;
    buildProbePacket(next, kDestination, kSource, 5, false);
    seedProbeRandom(12345);
    ProbePacket second;
    buildProbePacket(second, kDestination, kSource, 5, false);
    buildProbePacket(second, kDestination, kSource, 5, false);
    EXPECT_EQ(next.bytes, second.bytes);
}

// The client's SYN: the same draws as the bare one, a 40-byte TCP header with
// Linux's option layout, lengths and checksums that cover the options, for
// both families; its reset stays bare.
TEST(ProbePacket, ClientSynCarriesLinuxOptions) {
    const net::InetAddress destination6(net::Ipv6Bytes{0x20, 0x01, 0x0d, 0xb8, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 80);
    const net::InetAddress source6(net::Ipv6Bytes{0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 0);
    struct Case {
        const char* name;
        net::InetAddress to, from;
        std::size_t tcpOffset, size;
        const char* mss;
    };
    const Case cases[] = {{"IPv4", kDestination, kSource, 20, 60, "05 b4"}, {"IPv6", destination6, source6, 40, 80, "05 a0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seedProbeRandom(12345);
        ProbePacket p;
        buildProbePacket(p, c.to, c.from, 5, false, ProbeShape::ClientSyn);
        ASSERT_EQ(p.size(), c.size);
        const std::size_t t = c.tcpOffset;
        EXPECT_EQ(slice(p, t, t + 8), hex("65 9c 00 50 0e d0 4a dc"));  // the bare SYN's draws
        EXPECT_EQ(slice(p, t + 12, t + 16), hex("a0 02 fa f0"));         // 40-byte header, SYN, window 64240
        EXPECT_EQ(slice(p, t + 20, t + 28), hex(std::string("02 04 ") + c.mss + " 04 02 08 0a"));
        EXPECT_EQ(slice(p, t + 32, t + 40), hex("00 00 00 00 01 03 03 07"));
        // The checksum over pseudo-header and the whole segment verifies.
        std::vector<std::uint8_t> checked;
        if (c.to.isIpv6()) {
            checked.assign(p.bytes.begin() + 8, p.bytes.begin() + 40);
            checked.insert(checked.end(), {0, 0, 0, 40, 0, 0, 0, 6});
        } else {
            checked.assign(p.bytes.begin() + 12, p.bytes.begin() + 20);
            checked.insert(checked.end(), {0, 6, 0, 40});
        }
        checked.insert(checked.end(), p.bytes.begin() + t, p.bytes.begin() + t + 40);
        EXPECT_EQ(internetChecksum(checked.data(), checked.size()), 0) << "TCP checksum does not verify";
        if (!c.to.isIpv6()) {
            EXPECT_EQ(internetChecksum(p.data(), 20), 0) << "IPv4 checksum does not verify";
        }
        ProbePacket reset;
        buildResetPacket(reset, p, 1);
        EXPECT_EQ(reset.size(), c.size - 20);
    }
}

TEST(ProbePacket, TtlKeepsItsLowEightBits) {
    const std::pair<std::uint32_t, std::uint8_t> cases[] = {{1, 1}, {128, 128}, {255, 255}, {256, 0}, {300, 44}};
    for (auto [ttl, stored] : cases) {
        ProbePacket p;
        buildProbePacket(p, kDestination, kSource, ttl, false);
        EXPECT_EQ(p.bytes[8], stored) << ttl;
        EXPECT_EQ(internetChecksum(p.data(), 20), 0) << ttl;
    }
}

// A probe never takes a port the kernel may give one of this host's own
// connections: the source ports lie outside the ephemeral range, whatever the
// range, and the draws cover them.
TEST(ProbePacket, SourcePortsStayOutsideTheEphemeralRange) {
    const struct {
        const char* range;  // as /proc/sys/net/ipv4/ip_local_port_range shows it
        SourcePorts ports;
    } cases[] = {
        {"32768\t60999\n", {1024, 31744}},  // the kernel's default: below it
        {"49152\t65535\n", {1024, 48128}},  // the IANA dynamic range
        {"1024\t40000\n", {40001, 25535}},  // nothing below: above it
        {"15000\t61000\n", {1024, 13976}},  // more below than above
        {"1024\t65535\n", {1024, 64512}},   // nothing outside: everything
        {"600\t5000\n", {5001, 60535}},
        {"", {1024, 31744}},                  // unreadable: the default range
        {"60999 32768", {1024, 31744}},       // not a range
    };
    const std::string file = ::testing::TempDir() + "/ip_local_port_range";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        std::ofstream(file) << c.range;
        const SourcePorts ports = sourcePortsOutsideEphemeral(file.c_str());
        EXPECT_EQ(ports.first, c.ports.first);
        EXPECT_EQ(ports.count, c.ports.count);
        setProbeSourcePorts(ports);
        seedProbeRandom(1);
        std::uint32_t lowest = 65535, highest = 0;
        for (int i = 0; i < 20000; ++i) {
            ProbePacket p;
            buildProbePacket(p, kDestination, kSource, 1, false);
            const std::uint32_t port = p.tcp().sourcePort().get();
            lowest = std::min(lowest, port);
            highest = std::max(highest, port);
            ASSERT_LT(p.tcp().sequence().get(), 1u << 30);
        }
        const std::uint32_t last = c.ports.first + c.ports.count - 1;
        EXPECT_GE(lowest, c.ports.first);
        EXPECT_LE(highest, last);
        EXPECT_LT(lowest, c.ports.first + c.ports.count / 32) << "the draws do not reach the first ports";
        EXPECT_GT(highest, last - c.ports.count / 32) << "the draws do not reach the last ports";
    }
    setProbeSourcePorts(sourcePortsOutside(32768, 60999));
    // Two runs seeded in the same second draw the same sequence.
    seedProbeRandom(77);
    const std::uint32_t a = probeRandom(), b = probeRandom();
    seedProbeRandom(77);
    EXPECT_EQ(probeRandom(), a);
    EXPECT_EQ(probeRandom(), b);
}

TEST(InternetChecksum, MatchesKnownSums) {
    const std::pair<const char*, std::uint16_t> cases[] = {
        {"45 00 00 73 00 00 40 00 40 11 00 00 c0 a8 00 01 c0 a8 00 c7", 0xB861},  // classic IPv4 example
        {"01 02 03 04 05", 0xF6F9},  // the odd byte is the high byte of 0x0500
        {"", 0xFFFF},
        {"ff ff ff ff", 0x0000},     // carries folded back
        {"45 00 00 73 00 00 40 00 40 11 b8 61 c0 a8 00 01 c0 a8 00 c7", 0x0000},  // verifies
    };
    for (auto [bytes, sum] : cases) {
        const auto b = hex(bytes);
        EXPECT_EQ(internetChecksum(b.data(), b.size()), sum) << bytes;
    }
}

TEST(HeaderViews, BitFieldsLeaveTheirNeighboursAlone) {
    std::vector<std::uint8_t> bytes(40, 0);
    const auto ip = *Ipv4Header::over(bytes);
    EXPECT_EQ(ip.setHeaderLength(6), 6);
    EXPECT_EQ(ip.setVersion(4), 4);
    EXPECT_EQ(bytes[0], 0x46);
    EXPECT_EQ(ip.headerLengthBytes(), 24u);
    ip.flagsAndFragmentOffset().set(0x1FFF);
    EXPECT_TRUE(ip.setMoreFragments(true));
    EXPECT_TRUE(ip.setDontFragment(true));
    EXPECT_EQ(ip.flagsAndFragmentOffset().get(), 0x7FFF);
    EXPECT_FALSE(ip.setMoreFragments(false));
    EXPECT_EQ(ip.flagsAndFragmentOffset().get(), 0x5FFF);
    EXPECT_EQ(ip.identification().set(0xBEEF), 0xBEEF);
    EXPECT_EQ(bytes[4], 0xBE);
    EXPECT_EQ(ip.source().set(0xC6120001), 0xC6120001u);
    EXPECT_EQ(bytes[12], 0xC6);

    const auto tcp = *TcpHeader::over(std::span(bytes).subspan(20));
    tcp.flags().set(0x08);  // PSH stays
    EXPECT_TRUE(tcp.setSyn(true));
    EXPECT_TRUE(tcp.setAck(true));
    EXPECT_TRUE(tcp.setRst(true));
    EXPECT_EQ(bytes[33], 0x1E);
    EXPECT_FALSE(tcp.setRst(false));
    EXPECT_EQ(bytes[33], 0x1A);
    bytes[32] = 0x0F;  // reserved bits
    EXPECT_EQ(tcp.setDataOffset(5), 5);
    EXPECT_EQ(bytes[32], 0x5F);
    EXPECT_EQ(tcp.acknowledgement().set(0x01020304), 0x01020304u);
    EXPECT_EQ(bytes[28], 0x01);
    EXPECT_EQ(bytes[31], 0x04);
}

TEST(HeaderViews, RefuseSpansTooShortForTheirFields) {
    std::vector<std::uint8_t> bytes(64, 0);
    const std::span<const std::uint8_t> all(bytes);
    EXPECT_FALSE(ConstIpv4Header::over(all.first(19)));
    EXPECT_TRUE(ConstIpv4Header::over(all.first(20)));
    EXPECT_FALSE(ConstTcpHeader::over(all.first(19)));
    EXPECT_TRUE(ConstTcpHeader::over(all.first(20)));
    EXPECT_FALSE(ConstIcmpHeader::over(all.first(7)));
    EXPECT_TRUE(ConstIcmpHeader::over(all.first(8)));
    EXPECT_FALSE(QuotedTcpHeader::over(all.first(7)));
    EXPECT_TRUE(QuotedTcpHeader::over(all.first(8)));

    // The header length decides where the payload starts, and must stay inside.
    const std::pair<std::uint8_t, std::optional<std::size_t>> ihlCases[] = {
        {0x40, std::nullopt}, {0x44, std::nullopt}, {0x45, 20}, {0x4F, 60}};
    for (auto [first, start] : ihlCases) {
        bytes[0] = first;
        const auto payload = ConstIpv4Header::over(all.first(40))->payload();
        if (!start) {
            EXPECT_FALSE(payload) << int(first);
        } else if (*start <= 40) {
            ASSERT_TRUE(payload) << int(first);
            EXPECT_EQ(payload->data(), all.data() + *start);
        } else {
            EXPECT_FALSE(payload) << int(first);
        }
    }
    bytes[0] = 0x45;
    EXPECT_EQ(ConstIpv4Header::over(all.first(20))->payload()->size(), 0u);

    // ICMP: the quoted TCP header starts behind the quoted IPv4 header and its options.
    bytes[8] = 0x47;
    EXPECT_EQ(ConstIcmpHeader::over(all)->quotedTcpOffset(), 8u + 28u);
    EXPECT_FALSE(ConstIcmpHeader::over(all.first(8))->quotedTcpOffset());
}

// A probe of a given flow carries its port and, over IPv6, its flow label; its
// reset travels in the same flow; only the sequence number is drawn.
TEST(ProbePacket, FlowProbesKeepTheirPortAndLabel) {
    seedProbeRandom(99);
    const ProbeFlow flow = drawProbeFlow();
    EXPECT_NE(flow.flowLabel, 0u);
    EXPECT_LE(flow.flowLabel, 0xFFFFFu);
    const net::InetAddress v6Destination("[2001:db8:4::100]:80"), v6Source("[2001:db8:1::10]:0");
    for (const bool six : {false, true}) {
        SCOPED_TRACE(six ? "IPv6" : "IPv4");
        ProbePacket a, b, reset;
        buildFlowProbePacket(a, six ? v6Destination : kDestination, six ? v6Source : kSource, 3, flow);
        buildFlowProbePacket(b, six ? v6Destination : kDestination, six ? v6Source : kSource, 4, flow);
        EXPECT_EQ(flowOf(a), (ProbeFlow{flow.sourcePort, six ? flow.flowLabel : 0u}));
        EXPECT_EQ(flowOf(b), flowOf(a));
        EXPECT_NE(a.tcp().sequence().get(), b.tcp().sequence().get());
        buildResetPacket(reset, a, a.tcp().sequence().get() + 1);
        EXPECT_EQ(flowOf(reset), flowOf(a));
    }
}
