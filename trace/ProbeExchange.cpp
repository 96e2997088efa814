#include "trace/ProbeExchange.h"

#include <algorithm>
#include <ctime>

#include "base/MillisecondTimer.h"
#include "packet/PacketException.h"

namespace {

constexpr std::uint8_t kProtocolIcmp = 1;
constexpr std::uint8_t kProtocolTcp = 6;
constexpr std::uint8_t kProtocolIcmpv6 = 58;

// The quoted probe's ports and sequence, the same check for both families.
bool quotesProbeSegment(const QuotedTcpHeader& quoted, const ConstTcpHeader& tcp) {
    return quoted.sourcePort().get() == tcp.sourcePort().get() &&
           quoted.destinationPort().get() == tcp.destinationPort().get() &&
           quoted.sequence().get() == tcp.sequence().get();
}

// A TCP segment from the probe's server: its ports and acknowledgement must
// answer the probe, its flags say what the port is.
ProbeOutcome tcpAnswerToProbe(const ConstTcpHeader& reply, const ConstTcpHeader& tcp) {
    if (reply.sourcePort().get() != tcp.destinationPort().get()) return ProbeOutcome::NoReply;
    if (reply.destinationPort().get() != tcp.sourcePort().get()) return ProbeOutcome::NoReply;
    if (reply.acknowledgement().get() != tcp.sequence().get() + 1u) return ProbeOutcome::NoReply;
    if (reply.rst()) return ProbeOutcome::Reset;
    if (reply.syn() && reply.ack()) return ProbeOutcome::SynAck;
    return ProbeOutcome::NoReply;
}

ProbeOutcome classifyIcmp(const ProbePacket& probe, const ConstIpv4Header& received,
                          std::span<const std::uint8_t> message) {
    const auto icmp = ConstIcmpHeader::over(message);
    if (!icmp) return ProbeOutcome::NoReply;
    ProbeOutcome answer;
    switch (icmp->type().get()) {
        case ConstIcmpHeader::kDestinationUnreachable: answer = ProbeOutcome::Unreachable; break;
        case ConstIcmpHeader::kSourceQuench: answer = ProbeOutcome::SourceQuench; break;
        case ConstIcmpHeader::kRedirect: answer = ProbeOutcome::Redirect; break;
        case ConstIcmpHeader::kTimeExceeded: answer = ProbeOutcome::TimeExceeded; break;
        default: return ProbeOutcome::NoReply;
    }
    // The quoted datagram is our probe as the router saw it: its IPv4 header
    // (possibly with options) and at least the first 8 bytes of its TCP header.
    const auto quotedIp = ConstIpv4Header::over(icmp->quoted());
    if (!quotedIp) return ProbeOutcome::NoReply;
    const auto quotedTransport = quotedIp->payload();
    if (!quotedTransport) return ProbeOutcome::NoReply;
    const auto quotedTcp = QuotedTcpHeader::over(*quotedTransport);
    if (!quotedTcp) return ProbeOutcome::NoReply;

    // Everything of the probe that a router leaves as it was must be quoted back
    // unchanged (the TTL and checksum change on the way): another run's probe
    // to the same server differs at least in its source port and sequence.
    const ConstIpv4Header ip = probe.ip();
    const ConstTcpHeader tcp = probe.tcp();
    if (received.destination().get() != ip.source().get()) return ProbeOutcome::NoReply;
    if (quotedIp->identification().get() != ip.identification().get()) return ProbeOutcome::NoReply;
    if (quotedIp->protocol().get() != kProtocolTcp) return ProbeOutcome::NoReply;
    if (quotedIp->source().get() != ip.source().get()) return ProbeOutcome::NoReply;
    if (quotedIp->destination().get() != ip.destination().get()) return ProbeOutcome::NoReply;
    return quotesProbeSegment(*quotedTcp, tcp) ? answer : ProbeOutcome::NoReply;
}

ProbeOutcome classifyTcp(const ProbePacket& probe, const ConstIpv4Header& received,
                         std::span<const std::uint8_t> segment) {
    const auto reply = ConstTcpHeader::over(segment);
    if (!reply) return ProbeOutcome::NoReply;
    const ConstIpv4Header ip = probe.ip();
    const ConstTcpHeader tcp = probe.tcp();
    if (received.source().get() != ip.destination().get()) return ProbeOutcome::NoReply;
    if (received.destination().get() != ip.source().get()) return ProbeOutcome::NoReply;
    return tcpAnswerToProbe(*reply, tcp);
}

bool sameBytes(std::span<const std::uint8_t, 16> a, std::span<const std::uint8_t, 16> b) {
    return std::equal(a.begin(), a.end(), b.begin());
}

// ICMPv6 errors quote as much of the probe as fits in the minimum MTU: its
// IPv6 header and at least the first 8 bytes of its TCP header.
ProbeOutcome classifyIcmpv6(const ProbePacket& probe, const ConstIpv6Header& received,
                            std::span<const std::uint8_t> message) {
    const auto icmp = ConstIcmpHeader::over(message);
    if (!icmp) return ProbeOutcome::NoReply;
    ProbeOutcome answer;
    switch (icmp->type().get()) {
        // A packet too big cannot pass this hop either: as final as unreachable.
        case icmpv6::kDestinationUnreachable:
        case icmpv6::kPacketTooBig: answer = ProbeOutcome::Unreachable; break;
        case icmpv6::kTimeExceeded: answer = ProbeOutcome::TimeExceeded; break;
        default: return ProbeOutcome::NoReply;
    }
    const auto quotedIp = ConstIpv6Header::over(icmp->quoted());
    if (!quotedIp || quotedIp->version() != 6) return ProbeOutcome::NoReply;
    const auto quotedTcp = QuotedTcpHeader::over(quotedIp->payload());
    if (!quotedTcp) return ProbeOutcome::NoReply;

    const ConstIpv6Header ip = probe.ip6();
    const ConstTcpHeader tcp = probe.tcp();
    if (!sameBytes(received.destination(), ip.source())) return ProbeOutcome::NoReply;
    if (quotedIp->nextHeader().get() != kProtocolTcp) return ProbeOutcome::NoReply;
    if (!sameBytes(quotedIp->source(), ip.source())) return ProbeOutcome::NoReply;
    if (!sameBytes(quotedIp->destination(), ip.destination())) return ProbeOutcome::NoReply;
    return quotesProbeSegment(*quotedTcp, tcp) ? answer : ProbeOutcome::NoReply;
}

ProbeOutcome classifyTcpv6(const ProbePacket& probe, const ConstIpv6Header& received,
                           std::span<const std::uint8_t> segment) {
    const auto reply = ConstTcpHeader::over(segment);
    if (!reply) return ProbeOutcome::NoReply;
    const ConstIpv6Header ip = probe.ip6();
    const ConstTcpHeader tcp = probe.tcp();
    if (!sameBytes(received.source(), ip.destination())) return ProbeOutcome::NoReply;
    if (!sameBytes(received.destination(), ip.source())) return ProbeOutcome::NoReply;
    return tcpAnswerToProbe(*reply, tcp);
}

// The payload as long as the header says it is: bytes captured past it (an
// Ethernet pad) are not part of the packet, and a payload cut short stays cut.
std::span<const std::uint8_t> ipv6Payload(const ConstIpv6Header& ip) {
    const auto payload = ip.payload();
    return payload.first(std::min<std::size_t>(payload.size(), ip.payloadLength().get()));
}

ProbeOutcome classifyIpv6Reply(const ProbePacket& probe, std::span<const std::uint8_t> received) {
    if (!probe.isIpv6()) return ProbeOutcome::NoReply;
    const auto ip = ConstIpv6Header::over(received);
    if (!ip || ip->version() != 6) return ProbeOutcome::NoReply;
    switch (ip->nextHeader().get()) {
        case kProtocolIcmpv6: return classifyIcmpv6(probe, *ip, ipv6Payload(*ip));
        case kProtocolTcp: return classifyTcpv6(probe, *ip, ipv6Payload(*ip));
        default: return ProbeOutcome::NoReply;
    }
}

}  // namespace

// The server holds a half-open connection for our SYN until it sees a reset.
// The answer to the probe is already known, so a failed reset send only leaves
// that connection to the server's own time-out; the next probe's send reports a
// capture that has really gone.
void sendResetFor(IRawPacketInterface& packetInterface, const ProbePacket& probe) {
    ProbePacket reset;
    buildResetPacket(reset, probe, probe.tcp().sequence().get() + 1u);
    try {
        packetInterface.send(reset.data(), static_cast<std::uint32_t>(reset.size()));
    } catch (const packet::PacketException&) {
    }
}

std::int64_t realtimeMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

// The type and code of an ICMP message that classifyReply accepted.
void icmpTypeAndCode(std::span<const std::uint8_t> received, ProbeProblem& icmp) {
    if (!received.empty() && (received[0] >> 4) == 6) {
        const auto ip6 = ConstIpv6Header::over(received);
        if (!ip6 || ip6->nextHeader().get() != kProtocolIcmpv6) return;
        const auto header = ConstIcmpHeader::over(ip6->payload());
        if (!header) return;
        icmp.icmpType = header->type().get();
        icmp.icmpCode = header->code().get();
        return;
    }
    const auto ip = ConstIpv4Header::over(received);
    if (!ip || ip->protocol().get() != kProtocolIcmp) return;
    const auto transport = ip->payload();
    if (!transport) return;
    const auto header = ConstIcmpHeader::over(*transport);
    if (!header) return;
    icmp.icmpType = header->type().get();
    icmp.icmpCode = header->code().get();
}

namespace {

std::uint64_t identity(std::uint16_t sourcePort, std::uint32_t sequence) {
    return (std::uint64_t{sourcePort} << 32) | sequence;
}

// A TCP answer names the probe by its destination port and acknowledgement;
// an ICMP error by the probe segment it quotes.
std::optional<std::uint64_t> tcpAnswerIdentity(std::span<const std::uint8_t> segment) {
    const auto reply = ConstTcpHeader::over(segment);
    if (!reply) return std::nullopt;
    return identity(reply->destinationPort().get(), reply->acknowledgement().get() - 1u);
}

std::optional<std::uint64_t> quotedIdentity(std::span<const std::uint8_t> quotedTransport) {
    const auto quoted = QuotedTcpHeader::over(quotedTransport);
    if (!quoted) return std::nullopt;
    return identity(quoted->sourcePort().get(), quoted->sequence().get());
}

}  // namespace

std::uint64_t probeIdentity(const ProbePacket& probe) {
    return identity(probe.tcp().sourcePort().get(), probe.tcp().sequence().get());
}

std::optional<std::uint64_t> answerIdentity(std::span<const std::uint8_t> received) {
    if (!received.empty() && (received[0] >> 4) == 6) {
        const auto ip = ConstIpv6Header::over(received);
        if (!ip) return std::nullopt;
        const auto payload = ipv6Payload(*ip);
        if (ip->nextHeader().get() == kProtocolTcp) return tcpAnswerIdentity(payload);
        if (ip->nextHeader().get() != kProtocolIcmpv6) return std::nullopt;
        const auto icmp = ConstIcmpHeader::over(payload);
        if (!icmp) return std::nullopt;
        const auto quotedIp = ConstIpv6Header::over(icmp->quoted());
        if (!quotedIp) return std::nullopt;
        return quotedIdentity(quotedIp->payload());
    }
    const auto ip = ConstIpv4Header::over(received);
    if (!ip) return std::nullopt;
    const auto transport = ip->payload();
    if (!transport) return std::nullopt;
    if (ip->protocol().get() == kProtocolTcp) return tcpAnswerIdentity(*transport);
    if (ip->protocol().get() != kProtocolIcmp) return std::nullopt;
    const auto icmp = ConstIcmpHeader::over(*transport);
    if (!icmp) return std::nullopt;
    const auto quotedIp = ConstIpv4Header::over(icmp->quoted());
    if (!quotedIp) return std::nullopt;
    const auto quotedTransport = quotedIp->payload();
    if (!quotedTransport) return std::nullopt;
    return quotedIdentity(*quotedTransport);
}

ProbeOutcome classifyReply(const ProbePacket& probe, std::span<const std::uint8_t> received) {
    if (!received.empty() && (received[0] >> 4) == 6) return classifyIpv6Reply(probe, received);
    if (probe.isIpv6()) return ProbeOutcome::NoReply;
    const auto ip = ConstIpv4Header::over(received);
    if (!ip) return ProbeOutcome::NoReply;
    const auto transport = ip->payload();
    if (!transport) return ProbeOutcome::NoReply;
    switch (ip->protocol().get()) {
        case kProtocolIcmp: return classifyIcmp(probe, *ip, *transport);
        case kProtocolTcp: return classifyTcp(probe, *ip, *transport);
        default: return ProbeOutcome::NoReply;
    }
}
