#include "trace/QuoteChanges.h"

#include <algorithm>
#include <optional>

#include "net/InetAddress.h"
#include "net/TextHelpers.h"

namespace {

constexpr std::uint8_t kProtocolIcmp = 1;
constexpr std::uint8_t kProtocolIcmpv6 = 58;
constexpr std::size_t kWindowEnd = 16;   // the quote holds the window once it reaches byte 16 of TCP
constexpr std::size_t kOffsetEnd = 13;   // ...and the header length once it reaches byte 13
const char* const kArrow = "\xE2\x86\x92";  // →

std::string changed(const std::string& what, const std::string& from, const std::string& to) {
    return what + ' ' + from + kArrow + to;
}

struct TcpOption {
    std::uint8_t kind = 0;
    std::span<const std::uint8_t> value;
};

// The options of a TCP header whose bytes (from the header's start) are given;
// nothing when the span ends before the header does or the options are malformed,
// for then nothing can be said about an option being there or not.
std::optional<std::vector<TcpOption>> tcpOptions(std::span<const std::uint8_t> tcp) {
    if (tcp.size() < kOffsetEnd) return std::nullopt;
    const std::size_t headerLength = std::size_t{static_cast<std::uint8_t>(tcp[12] >> 4)} * 4;
    if (headerLength < TcpHeader::kLength || tcp.size() < headerLength) return std::nullopt;
    std::vector<TcpOption> out;
    for (std::size_t at = TcpHeader::kLength; at < headerLength;) {
        const std::uint8_t kind = tcp[at];
        if (kind == 0) break;  // end of the list
        if (kind == 1) {       // NOP: padding
            ++at;
            continue;
        }
        if (at + 1 >= headerLength) return std::nullopt;
        const std::size_t length = tcp[at + 1];
        if (length < 2 || at + length > headerLength) return std::nullopt;
        out.push_back({kind, tcp.subspan(at + 2, length - 2)});
        at += length;
    }
    return out;
}

std::string optionName(std::uint8_t kind) {
    switch (kind) {
        case 2: return "MSS";
        case 3: return "window scale";
        case 4: return "SACK";
        case 8: return "timestamps";
        default: return formatString("option %u", static_cast<unsigned>(kind));
    }
}

// MSS and window scale have a value worth showing; the others are there or changed.
std::optional<std::uint32_t> optionValue(const TcpOption& o) {
    if (o.kind == 2 && o.value.size() == 2) return wire::loadBe16(o.value.data());
    if (o.kind == 3 && o.value.size() == 1) return o.value[0];
    return std::nullopt;
}

void compareOptions(const std::vector<TcpOption>& sent, const std::vector<TcpOption>& quoted,
                    std::vector<std::string>& out) {
    const auto find = [](const std::vector<TcpOption>& list, std::uint8_t kind) {
        return std::find_if(list.begin(), list.end(), [&](const TcpOption& o) { return o.kind == kind; });
    };
    for (const TcpOption& s : sent) {
        const auto q = find(quoted, s.kind);
        if (q == quoted.end()) {
            out.push_back(optionName(s.kind) + " removed");
            continue;
        }
        if (std::equal(s.value.begin(), s.value.end(), q->value.begin(), q->value.end())) continue;
        const auto from = optionValue(s), to = optionValue(*q);
        if (from && to)
            out.push_back(changed(optionName(s.kind), std::to_string(*from), std::to_string(*to)));
        else
            out.push_back(optionName(s.kind) + " changed");
    }
    for (const TcpOption& q : quoted) {
        if (find(sent, q.kind) != sent.end()) continue;
        const auto value = optionValue(q);
        out.push_back(optionName(q.kind) + (value ? ' ' + std::to_string(*value) : std::string()) + " added");
    }
}

// The TCP fields a quote may hold, compared as far as its bytes reach.
void compareTcp(std::span<const std::uint8_t> sent, std::span<const std::uint8_t> quoted, std::vector<std::string>& out) {
    const auto number16 = [](std::span<const std::uint8_t> b, std::size_t at) { return wire::loadBe16(b.data() + at); };
    if (quoted.size() >= 2 && number16(sent, 0) != number16(quoted, 0))
        out.push_back(changed("source port", std::to_string(number16(sent, 0)), std::to_string(number16(quoted, 0))));
    if (quoted.size() >= 4 && number16(sent, 2) != number16(quoted, 2))
        out.push_back(changed("port", std::to_string(number16(sent, 2)), std::to_string(number16(quoted, 2))));
    if (quoted.size() >= 8 && wire::loadBe32(sent.data() + 4) != wire::loadBe32(quoted.data() + 4))
        out.push_back(changed("sequence", std::to_string(wire::loadBe32(sent.data() + 4)),
                              std::to_string(wire::loadBe32(quoted.data() + 4))));
    if (quoted.size() >= kWindowEnd && number16(sent, 14) != number16(quoted, 14))
        out.push_back(changed("window", std::to_string(number16(sent, 14)), std::to_string(number16(quoted, 14))));
    const auto sentOptions = tcpOptions(sent), quotedOptions = tcpOptions(quoted);
    if (sentOptions && quotedOptions) compareOptions(*sentOptions, *quotedOptions, out);
}

void compareTrafficClass(std::uint8_t sent, std::uint8_t quoted, std::vector<std::string>& out) {
    if ((sent >> 2) != (quoted >> 2)) out.push_back(changed("DSCP", dscpName(sent >> 2), dscpName(quoted >> 2)));
    if ((sent & 3) != (quoted & 3)) out.push_back(changed("ECN", ecnName(sent & 3), ecnName(quoted & 3)));
}

std::vector<std::string> ipv4QuoteChanges(const ProbePacket& probe, std::span<const std::uint8_t> quoted) {
    std::vector<std::string> out;
    const auto ip = ConstIpv4Header::over(quoted);
    if (!ip) return out;
    const ConstIpv4Header sent = probe.ip();
    const auto address = [](std::uint32_t a) { return net::InetAddress(a, 0).toString(); };
    if (ip->source().get() != sent.source().get())
        out.push_back(changed("NAT", address(sent.source().get()), address(ip->source().get())));
    if (ip->destination().get() != sent.destination().get())
        out.push_back(changed("destination", address(sent.destination().get()), address(ip->destination().get())));
    compareTrafficClass(sent.typeOfService().get(), ip->typeOfService().get(), out);
    if (ip->identification().get() != sent.identification().get())
        out.push_back(changed("IP ID", std::to_string(sent.identification().get()),
                              std::to_string(ip->identification().get())));
    if (ip->totalLength().get() != sent.totalLength().get())
        out.push_back(changed("length", std::to_string(sent.totalLength().get()), std::to_string(ip->totalLength().get())));
    if (const auto tcp = ip->payload())
        compareTcp(probe.packet().subspan(ProbePacket::kTcpOffset), *tcp, out);
    return out;
}

std::vector<std::string> ipv6QuoteChanges(const ProbePacket& probe, std::span<const std::uint8_t> quoted) {
    std::vector<std::string> out;
    const auto ip = ConstIpv6Header::over(quoted);
    if (!ip) return out;
    const ConstIpv6Header sent = probe.ip6();
    const auto address = [](std::span<const std::uint8_t, 16> a) {
        net::Ipv6Bytes bytes{};
        std::copy(a.begin(), a.end(), bytes.begin());
        return net::InetAddress(bytes, 0).toString();
    };
    if (!std::ranges::equal(ip->source(), sent.source()))
        out.push_back(changed("NAT", address(sent.source()), address(ip->source())));
    if (!std::ranges::equal(ip->destination(), sent.destination()))
        out.push_back(changed("destination", address(sent.destination()), address(ip->destination())));
    const auto trafficClass = [](std::uint32_t word) { return static_cast<std::uint8_t>(word >> 20); };
    compareTrafficClass(trafficClass(sent.versionClassFlow().get()), trafficClass(ip->versionClassFlow().get()), out);
    if (ip->flowLabel() != sent.flowLabel()) out.push_back("flow label changed");
    if (ip->payloadLength().get() != sent.payloadLength().get())
        out.push_back(changed("length", std::to_string(ProbePacket::kIpv6TcpOffset + sent.payloadLength().get()),
                              std::to_string(ProbePacket::kIpv6TcpOffset + ip->payloadLength().get())));
    if (ip->nextHeader().get() == sent.nextHeader().get())
        compareTcp(probe.packet().subspan(ProbePacket::kIpv6TcpOffset), ip->payload(), out);
    return out;
}

}  // namespace

std::string dscpName(std::uint8_t dscp) {
    if (dscp == 0) return "0";
    if (dscp == 46) return "ef";
    if (dscp % 8 == 0) return formatString("cs%u", dscp / 8u);
    // Assured forwarding: class 1..4 in the top three bits, drop precedence 1..3 next.
    const unsigned cls = dscp >> 3, drop = (dscp >> 1) & 3;
    if (cls >= 1 && cls <= 4 && drop >= 1 && (dscp & 1) == 0) return formatString("af%u%u", cls, drop);
    return std::to_string(dscp);
}

std::string ecnName(std::uint8_t ecn) {
    static const char* const names[] = {"not-ECT", "ECT(1)", "ECT(0)", "CE"};
    return names[ecn & 3];
}

std::vector<std::string> quoteChanges(const ProbePacket& probe, std::span<const std::uint8_t> quoted) {
    if (quoted.empty()) return {};
    const bool ipv6 = (quoted[0] >> 4) == 6;
    if (ipv6 != probe.isIpv6()) return {};
    return ipv6 ? ipv6QuoteChanges(probe, quoted) : ipv4QuoteChanges(probe, quoted);
}

AnswerMarks readAnswerMarks(const ProbePacket& probe, std::span<const std::uint8_t> received) {
    AnswerMarks marks;
    if (received.empty()) return marks;
    std::span<const std::uint8_t> message;
    bool icmp = false;
    if ((received[0] >> 4) == 6) {
        const auto ip = ConstIpv6Header::over(received);
        if (!ip) return marks;
        marks.replyTtl = ip->hopLimit().get();
        icmp = ip->nextHeader().get() == kProtocolIcmpv6;
        message = ip->payload().first(std::min<std::size_t>(ip->payload().size(), ip->payloadLength().get()));
    } else {
        const auto ip = ConstIpv4Header::over(received);
        if (!ip) return marks;
        marks.replyTtl = ip->timeToLive().get();
        const auto payload = ip->payload();
        if (!payload) return marks;
        icmp = ip->protocol().get() == kProtocolIcmp;
        // Bytes past the total length (an Ethernet pad) are not part of the quote.
        const std::size_t inside = ip->totalLength().get() > ip->headerLengthBytes()
                                       ? ip->totalLength().get() - ip->headerLengthBytes()
                                       : 0;
        message = payload->first(std::min(payload->size(), inside));
    }
    if (!icmp) return marks;
    const auto header = ConstIcmpHeader::over(message);
    if (header) marks.changes = quoteChanges(probe, header->quoted());
    return marks;
}
