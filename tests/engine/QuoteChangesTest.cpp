#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "trace/QuoteChanges.h"

namespace {

const net::InetAddress kDestination(0xC6120402, 80);  // 198.18.4.2:80
const net::InetAddress kSource(0xC6120102, 0);        // 198.18.1.2
const net::InetAddress kDestination6(net::Ipv6Bytes{0x20, 0x01, 0x0d, 0xb8, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 80);
const net::InetAddress kSource6(net::Ipv6Bytes{0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 0);

using Bytes = std::vector<std::uint8_t>;

// A time-exceeded from a router that quotes `quote`, as it arrives with `ttl`.
Bytes timeExceeded(const Bytes& quote, bool ipv6, std::uint8_t ttl) {
    Bytes out(ipv6 ? 40 : 20, 0);
    if (ipv6) {
        out[0] = 0x60;
        wire::storeBe16(out.data() + 4, static_cast<std::uint16_t>(8 + quote.size()));
        out[6] = 58;
        out[7] = ttl;
    } else {
        out[0] = 0x45;
        wire::storeBe16(out.data() + 2, static_cast<std::uint16_t>(28 + quote.size()));
        out[8] = ttl;
        out[9] = 1;
    }
    const Bytes icmp = {static_cast<std::uint8_t>(ipv6 ? 3 : 11), 0, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), icmp.begin(), icmp.end());
    out.insert(out.end(), quote.begin(), quote.end());
    return out;
}

// The probe as the router saw it: TTL 1 and other checksums, as every router leaves it.
Bytes asArrived(const ProbePacket& probe) {
    Bytes quote(probe.packet().begin(), probe.packet().end());
    if (probe.isIpv6()) {
        quote[7] = 1;
    } else {
        quote[8] = 1;
        quote[10] ^= 0x55;
    }
    quote[probe.tcpOffset() + 16] ^= 0x33;
    return quote;
}

}  // namespace

// Each kind of change a middlebox makes, one at a time in an otherwise
// faithful quote, and quotes cut short: a field the quote does not reach
// says nothing.
TEST(QuoteChanges, NamesEachFieldAMiddleboxChanged) {
    struct Case {
        const char* name;
        bool ipv6;
        ProbeShape shape;
        std::function<void(Bytes&, std::size_t tcp)> change;
        std::vector<std::string> expected;
    };
    const auto none = [](Bytes&, std::size_t) {};
    const Case cases[] = {
        {"a router's own changes only", false, ProbeShape::ClientSyn, none, {}},
        {"MSS clamped", false, ProbeShape::ClientSyn, [](Bytes& q, std::size_t t) { wire::storeBe16(&q[t + 22], 1200); },
         {"MSS 1460\u21921200"}},
        {"SACK replaced by padding", false, ProbeShape::ClientSyn,
         [](Bytes& q, std::size_t t) { q[t + 24] = q[t + 25] = 1; }, {"SACK removed"}},
        {"timestamps replaced by padding", false, ProbeShape::ClientSyn,
         [](Bytes& q, std::size_t t) { std::fill(&q[t + 26], &q[t + 36], 1); }, {"timestamps removed"}},
        {"window scale changed", false, ProbeShape::ClientSyn, [](Bytes& q, std::size_t t) { q[t + 39] = 2; },
         {"window scale 7\u21922"}},
        {"DSCP set", false, ProbeShape::ClientSyn, [](Bytes& q, std::size_t) { q[1] = 0x20; }, {"DSCP 0\u2192cs1"}},
        {"ECN marked", false, ProbeShape::ClientSyn, [](Bytes& q, std::size_t) { q[1] = 0x03; },
         {"ECN not-ECT\u2192CE"}},
        {"window rewritten", false, ProbeShape::ClientSyn, [](Bytes& q, std::size_t t) { wire::storeBe16(&q[t + 14], 1024); },
         {"window 64240\u21921024"}},
        {"source translated", false, ProbeShape::ClientSyn,
         [](Bytes& q, std::size_t t) {
             wire::storeBe32(&q[12], 0xC6120302);
             wire::storeBe16(&q[t], 40000);
         },
         {"NAT 198.18.1.2\u2192198.18.3.2", "source port 26012\u219240000"}},
        {"MSS added to the bare SYN", false, ProbeShape::Bare,
         [](Bytes& q, std::size_t t) {
             q[t + 12] = 0x60;
             q.insert(q.begin() + static_cast<std::ptrdiff_t>(t + 20), {2, 4, 0x05, 0x78});
             wire::storeBe16(&q[2], 44);
         },
         {"length 40\u219244", "MSS 1400 added"}},
        {"eight bytes of TCP quoted: the MSS cannot be seen", false, ProbeShape::ClientSyn,
         [](Bytes& q, std::size_t t) {
             wire::storeBe16(&q[t + 22], 1200);
             q.resize(t + 8);
         },
         {}},
        {"eight bytes of TCP quoted: the IP header still shows DSCP", false, ProbeShape::ClientSyn,
         [](Bytes& q, std::size_t t) {
             q[1] = 0x28;
             q.resize(t + 8);
         },
         {"DSCP 0\u2192af11"}},
        {"IPv6: a router's own changes only", true, ProbeShape::ClientSyn, none, {}},
        {"IPv6: MSS clamped and traffic class re-marked", true, ProbeShape::ClientSyn,
         [](Bytes& q, std::size_t t) {
             wire::storeBe16(&q[t + 22], 1200);
             q[0] = 0x60 | (0x20 >> 4);  // DSCP cs1 in the traffic class's high bits
         },
         {"DSCP 0\u2192cs1", "MSS 1440\u21921200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seedProbeRandom(12345);
        ProbePacket probe;
        buildProbePacket(probe, c.ipv6 ? kDestination6 : kDestination, c.ipv6 ? kSource6 : kSource, 3, false, c.shape);
        Bytes quote = asArrived(probe);
        c.change(quote, probe.tcpOffset());
        const AnswerMarks marks = readAnswerMarks(probe, timeExceeded(quote, c.ipv6, 62));
        EXPECT_EQ(marks.replyTtl, 62);
        EXPECT_EQ(marks.changes, c.expected);
    }
}

// A TCP answer has no quote: its TTL is read, nothing is said changed; a
// truncated packet says nothing at all.
TEST(QuoteChanges, TcpAnswersAndCutPacketsShowNoChanges) {
    seedProbeRandom(7);
    ProbePacket probe;
    buildProbePacket(probe, kDestination, kSource, 3, false, ProbeShape::ClientSyn);
    Bytes reset(40, 0);
    reset[0] = 0x45;
    wire::storeBe16(&reset[2], 40);
    reset[8] = 61;
    reset[9] = 6;
    AnswerMarks marks = readAnswerMarks(probe, reset);
    EXPECT_EQ(marks.replyTtl, 61);
    EXPECT_TRUE(marks.changes.empty());
    const Bytes cut = timeExceeded(asArrived(probe), false, 62);
    for (std::size_t n : {0u, 10u, 24u, 30u}) {
        marks = readAnswerMarks(probe, std::span(cut).first(n));
        EXPECT_TRUE(marks.changes.empty()) << n;
    }
}

TEST(QuoteChanges, NamesCodePoints) {
    const std::pair<std::uint8_t, const char*> dscp[] = {{0, "0"}, {8, "cs1"}, {10, "af11"}, {34, "af41"},
                                                         {46, "ef"}, {56, "cs7"}, {1, "1"}, {44, "44"}};
    for (const auto& [value, name] : dscp) EXPECT_EQ(dscpName(value), name) << int(value);
    EXPECT_EQ(ecnName(0), "not-ECT");
    EXPECT_EQ(ecnName(2), "ECT(0)");
}
