#include "trace/ProbePacket.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include <sys/random.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t kProtocolTcp = 6;
constexpr std::uint16_t kProbeWindow = 65535;
constexpr std::uint32_t kFirstUnprivilegedPort = 1024;
constexpr std::uint32_t kLastPort = 65535;
constexpr std::uint32_t kDefaultEphemeralLow = 32768;  // the kernel's own default range
constexpr std::uint32_t kDefaultEphemeralHigh = 60999;
constexpr std::uint32_t kDraws = 32768;  // probeRandom() gives 0..kDraws-1

// The C library's rand() keeps one state per process behind a lock; a run
// needs its own sequence on its own thread, with the same ranges. This is the
// classic linear congruential generator that such rand()s use (15-bit output).
thread_local std::uint32_t randomState = 1;
thread_local std::uint32_t flowLabel = 1;
thread_local SourcePorts sourcePorts = sourcePortsOutside(kDefaultEphemeralLow, kDefaultEphemeralHigh);

constexpr std::uint8_t kTrafficClass = 0;  // best effort, as the IPv4 probe's type of service

// The IPv6 pseudo-header (RFC 8200 section 8.1): source, destination, the
// upper-layer length as 32 bits, three zero bytes and the next header.
constexpr std::size_t kIpv6PseudoLength = 40;

// The TCP header and the options behind it, as the checksum covers them.
constexpr std::size_t kMaxTcpLength = TcpHeader::kLength + ProbePacket::kClientOptionsLength;

std::size_t optionsLength(ProbeShape shape) {
    return shape == ProbeShape::ClientSyn ? ProbePacket::kClientOptionsLength : 0;
}

// MSS, SACK permitted, timestamps, NOP, window scale: Linux's own order.
void fillClientOptions(std::span<std::uint8_t> out, bool ipv6, std::uint32_t sequence) {
    const std::uint16_t mss = ipv6 ? clientSyn::kMssIpv6 : clientSyn::kMss;
    out[0] = 2;
    out[1] = 4;
    wire::storeBe16(out.data() + 2, mss);
    out[4] = 4;
    out[5] = 2;
    out[6] = 8;
    out[7] = 10;
    // A timestamp value that tells nothing of this host's clock (Linux offsets
    // its own per connection); the echo is 0 in a SYN.
    wire::storeBe32(out.data() + 8, sequence ^ 0x5A17C0DEu);
    wire::storeBe32(out.data() + 12, 0);
    out[16] = 1;
    out[17] = 3;
    out[18] = 3;
    out[19] = clientSyn::kWindowScale;
}

void fillTcp(const TcpHeader& tcp, const net::InetAddress& destination, bool reset, std::uint16_t sourcePort,
             std::uint32_t sequence, ProbeShape shape) {
    tcp.destinationPort().set(destination.getPort());
    tcp.sourcePort().set(sourcePort);
    tcp.sequence().set(sequence);
    if (reset) {
        tcp.setRst(true);
        tcp.acknowledgement().set(1);
        tcp.window().set(0);
    } else {
        tcp.setSyn(true);
        tcp.acknowledgement().set(0);
        tcp.window().set(shape == ProbeShape::ClientSyn ? clientSyn::kWindow : kProbeWindow);
    }
    tcp.setDataOffset(static_cast<std::uint8_t>((TcpHeader::kLength + optionsLength(shape)) / 4));
}

// The TCP header (with the shape's options) at out, its checksum over pseudo
// (the family's pseudo-header, already filled) and the segment.
template <std::size_t PseudoLength>
std::size_t fillSegment(std::array<std::uint8_t, PseudoLength + kMaxTcpLength>& checked,
                        const net::InetAddress& destination, bool reset, std::uint16_t sourcePort,
                        std::uint32_t sequence, ProbeShape shape) {
    const TcpHeader tcp{std::span(checked).template subspan<PseudoLength, TcpHeader::kLength>()};
    fillTcp(tcp, destination, reset, sourcePort, sequence, shape);
    const std::size_t segment = TcpHeader::kLength + optionsLength(shape);
    if (shape == ProbeShape::ClientSyn)
        fillClientOptions(std::span(checked).subspan(PseudoLength + TcpHeader::kLength, ProbePacket::kClientOptionsLength),
                          destination.isIpv6(), sequence);
    tcp.checksum().set(internetChecksum(checked.data(), PseudoLength + segment));
    return segment;
}

void fillIpv6Packet(ProbePacket& packet, const net::InetAddress& destination, const net::InetAddress& source,
                    std::uint32_t hopLimit, bool reset, ProbeFlow flow, std::uint32_t sequence, ProbeShape shape) {
    const std::uint16_t sourcePort = flow.sourcePort;
    const net::Ipv6Bytes to = destination.getAddress6();
    const net::Ipv6Bytes from = source.getAddress6();
    std::array<std::uint8_t, kIpv6PseudoLength + kMaxTcpLength> checked{};
    std::copy(from.begin(), from.end(), checked.begin());
    std::copy(to.begin(), to.end(), checked.begin() + 16);
    const auto segmentLength = static_cast<std::uint32_t>(TcpHeader::kLength + optionsLength(shape));
    wire::storeBe32(checked.data() + 32, segmentLength);
    checked[39] = kProtocolTcp;
    fillSegment<kIpv6PseudoLength>(checked, destination, reset, sourcePort, sequence, shape);

    packet.bytes.fill(0);
    std::copy_n(checked.begin() + kIpv6PseudoLength, segmentLength, packet.bytes.begin() + ProbePacket::kIpv6TcpOffset);
    const Ipv6Header ip = packet.ip6();
    ip.versionClassFlow().set((6u << 28) | (std::uint32_t{kTrafficClass} << 20) |
                              (flow.flowLabel & Ipv6Header::kFlowLabelMask));
    ip.payloadLength().set(static_cast<std::uint16_t>(segmentLength));
    ip.nextHeader().set(kProtocolTcp);
    ip.hopLimit().set(static_cast<std::uint8_t>(hopLimit));
    std::copy(from.begin(), from.end(), ip.source().begin());
    std::copy(to.begin(), to.end(), ip.destination().begin());
}

// Fills the packet for the given sequence number and source port (steps in the
// order the checksums need: TCP header and its checksum first, then IPv4).
void fillPacket(ProbePacket& packet, const net::InetAddress& destination, const net::InetAddress& source,
                std::uint32_t ttl, bool reset, ProbeFlow flow, std::uint32_t sequence,
                ProbeShape shape = ProbeShape::Bare) {
    const std::uint16_t sourcePort = flow.sourcePort;
    if (destination.isIpv6()) {
        fillIpv6Packet(packet, destination, source, ttl, reset, flow, sequence, shape);
        return;
    }
    std::array<std::uint8_t, TcpPseudoHeader::kLength + kMaxTcpLength> checked{};
    const TcpPseudoHeader pseudo{std::span(checked).first<TcpPseudoHeader::kLength>()};
    const auto segmentLength = static_cast<std::uint16_t>(TcpHeader::kLength + optionsLength(shape));

    pseudo.tcpLength().set(segmentLength);
    pseudo.destination().set(destination.getAddress());
    pseudo.source().set(source.getAddress());
    pseudo.protocol().set(kProtocolTcp);
    fillSegment<TcpPseudoHeader::kLength>(checked, destination, reset, sourcePort, sequence, shape);

    packet.bytes.fill(0);
    std::copy_n(checked.begin() + TcpPseudoHeader::kLength, segmentLength, packet.bytes.begin() + ProbePacket::kTcpOffset);
    const Ipv4Header ip = packet.ip();
    ip.setHeaderLength(5);
    ip.destination().set(destination.getAddress());
    ip.source().set(source.getAddress());
    ip.protocol().set(kProtocolTcp);
    ip.setVersion(4);
    ip.setDontFragment(true);
    ip.setMoreFragments(false);
    ip.identification().set(probeIdentification());
    ip.timeToLive().set(static_cast<std::uint8_t>(ttl));
    ip.totalLength().set(static_cast<std::uint16_t>(ProbePacket::kIpLength + segmentLength));
    ip.checksum().set(0);
    ip.checksum().set(internetChecksum(packet.bytes.data(), ProbePacket::kIpLength));
}

}  // namespace

void seedProbeRandom(std::uint32_t seed) {
    randomState = seed;
    // From the seed, without drawing from the generator: the IPv4 probes'
    // ports and sequence numbers stay what the seed always gave.
    flowLabel = ((seed * 2654435761u) >> 12) & Ipv6Header::kFlowLabelMask;
    if (flowLabel == 0) flowLabel = 1;
}

std::uint32_t probeFlowLabel() { return flowLabel; }

SourcePorts sourcePortsOutside(std::uint32_t low, std::uint32_t high) {
    const std::uint32_t below = low > kFirstUnprivilegedPort ? std::min(low, kLastPort + 1) - kFirstUnprivilegedPort : 0;
    const std::uint32_t above = high < kLastPort ? kLastPort - std::max(high, kFirstUnprivilegedPort - 1) : 0;
    constexpr auto kFirst = static_cast<std::uint16_t>(kFirstUnprivilegedPort);
    if (below == 0 && above == 0) return {kFirst, kLastPort + 1 - kFirstUnprivilegedPort};
    if (below >= above) return {kFirst, below};
    return {static_cast<std::uint16_t>(kLastPort + 1 - above), above};
}

SourcePorts sourcePortsOutsideEphemeral(const char* rangeFile) {
    std::uint32_t low = 0, high = 0;
    std::ifstream file(rangeFile);
    if (!(file >> low >> high) || low > high || high > kLastPort) {
        low = kDefaultEphemeralLow;
        high = kDefaultEphemeralHigh;
    }
    return sourcePortsOutside(low, high);
}

void setProbeSourcePorts(SourcePorts ports) { sourcePorts = ports; }

std::uint32_t kernelRandomSeed() {
    std::uint32_t seed = 0;
    for (;;) {
        // Four bytes never come back short once the pool is ready; before that
        // (early boot) the call waits for it.
        const ssize_t n = ::getrandom(&seed, sizeof seed, 0);
        if (n == static_cast<ssize_t>(sizeof seed)) return seed;
        if (n < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "getrandom");
    }
}

std::uint32_t probeRandom() {
    randomState = randomState * 214013u + 2531011u;
    return (randomState >> 16) & 0x7FFFu;
}

std::uint16_t probeIdentification() { return static_cast<std::uint16_t>(::getpid()); }

std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < length; i += 2) sum += wire::loadBe16(data + i);
    if (i < length) sum += static_cast<std::uint32_t>(data[i]) << 8;
    // Two folds suffice: after the first the sum is at most 0x1FFFE.
    sum = (sum & 0xFFFFu) + (sum >> 16);
    sum = (sum & 0xFFFFu) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::size_t ProbePacket::size() const {
    const std::size_t length = isIpv6() ? kIpv6TcpOffset + ip6().payloadLength().get() : ip().totalLength().get();
    return std::clamp(length, isIpv6() ? kIpv6Length : kLength, kMaxLength);
}

namespace {

std::uint32_t drawSequence() {
    const std::uint32_t high = probeRandom();
    return high * 32768u + probeRandom();
}

std::uint16_t drawSourcePort() {
    const std::uint64_t draw = probeRandom();
    return static_cast<std::uint16_t>(sourcePorts.first + draw * sourcePorts.count / kDraws);
}

}  // namespace

void buildProbePacket(ProbePacket& packet, const net::InetAddress& destination, const net::InetAddress& source,
                      std::uint32_t ttl, bool reset, ProbeShape shape) {
    const std::uint32_t sequence = drawSequence();
    fillPacket(packet, destination, source, ttl, reset, ProbeFlow{drawSourcePort(), flowLabel}, sequence,
               reset ? ProbeShape::Bare : shape);
}

ProbeFlow drawProbeFlow() {
    const std::uint16_t port = drawSourcePort();
    std::uint32_t label = ((probeRandom() << 15) | probeRandom()) & Ipv6Header::kFlowLabelMask;
    if (label == 0) label = 1;
    return ProbeFlow{port, label};
}

ProbeFlow runProbeFlow() { return ProbeFlow{drawSourcePort(), flowLabel}; }

void buildFlowProbePacket(ProbePacket& packet, const net::InetAddress& destination, const net::InetAddress& source,
                          std::uint32_t ttl, ProbeFlow flow, ProbeShape shape) {
    fillPacket(packet, destination, source, ttl, false, flow, drawSequence(), shape);
}

ProbeFlow flowOf(const ProbePacket& probe) {
    return ProbeFlow{probe.tcp().sourcePort().get(), probe.isIpv6() ? probe.ip6().flowLabel() : 0u};
}

void buildResetPacket(ProbePacket& reset, const ProbePacket& probe, std::uint32_t acknowledgedSequence) {
    const ConstTcpHeader tcp = probe.tcp();
    if (probe.isIpv6()) {
        const ConstIpv6Header ip = probe.ip6();
        net::Ipv6Bytes to{}, from{};
        std::copy(ip.destination().begin(), ip.destination().end(), to.begin());
        std::copy(ip.source().begin(), ip.source().end(), from.begin());
        fillPacket(reset, net::InetAddress(to, tcp.destinationPort().get()), net::InetAddress(from, tcp.sourcePort().get()),
                   ip.hopLimit().get(), true, flowOf(probe), acknowledgedSequence);
        return;
    }
    const ConstIpv4Header ip = probe.ip();
    const net::InetAddress destination(ip.destination().get(), tcp.destinationPort().get());
    const net::InetAddress source(ip.source().get(), tcp.sourcePort().get());
    fillPacket(reset, destination, source, ip.timeToLive().get(), true, flowOf(probe), acknowledgedSequence);
}
