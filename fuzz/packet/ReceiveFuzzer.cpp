// The receive path from the wire to a probe outcome: the read filter over a
// captured frame, then classifyReply and the quote's comparison (readAnswerMarks) over the IPv4
// packet it accepts, and the ARP reply match over the same frame. Nothing may read past the captured bytes.
//
// Input: one flag byte, then the captured frame. Flag bit 0 set: the frame's own
// addresses count as this adapter's and the next hop's, so mutations of the
// packet behind them reach the classifier; clear: the lab's fixed pair. Bit 2
// set: the frame answers the IPv6 probe (and is offered to the neighbour
// advertisement match), clear: the IPv4 one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "packet/ArpFrame.h"
#include "packet/FrameFilter.h"
#include "packet/NeighborFrame.h"
#include "trace/ProbeExchange.h"
#include "trace/ProbePacket.h"
#include "trace/QuoteChanges.h"

namespace {

// The probe the seeds answer: 198.18.1.10:40000 -> 198.18.4.100:80, TTL 3,
// identification 0x1234, sequence 0x01020304 (fixed so seed files stay valid).
ProbePacket makeProbe() {
    ProbePacket probe;
    buildProbePacket(probe, net::InetAddress("198.18.4.100", 80), net::InetAddress("198.18.1.10", 40000), 3, false);
    const std::uint8_t identification[2] = {0x12, 0x34};
    const std::uint8_t sourcePort[2] = {0x9c, 0x40};
    const std::uint8_t sequence[4] = {0x01, 0x02, 0x03, 0x04};
    std::memcpy(probe.bytes.data() + 4, identification, 2);
    std::memcpy(probe.bytes.data() + 20, sourcePort, 2);
    std::memcpy(probe.bytes.data() + 24, sequence, 4);
    return probe;
}

// The IPv6 probe: [2001:db8:1::10]:40000 -> [2001:db8:4::100]:80, hop limit 3,
// sequence 0x01020304.
ProbePacket makeProbe6() {
    ProbePacket probe;
    buildProbePacket(probe, net::InetAddress("[2001:db8:4::100]:80"), net::InetAddress("[2001:db8:1::10]:40000"), 3,
                     false);
    const std::uint8_t sourcePort[2] = {0x9c, 0x40};
    const std::uint8_t sequence[4] = {0x01, 0x02, 0x03, 0x04};
    std::memcpy(probe.bytes.data() + ProbePacket::kIpv6TcpOffset, sourcePort, 2);
    std::memcpy(probe.bytes.data() + ProbePacket::kIpv6TcpOffset + 4, sequence, 4);
    return probe;
}

const packet::MacAddress kOwn{0x02, 0x00, 0x00, 0x00, 0x00, 0x0a};
const packet::MacAddress kRouter{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ProbePacket probe4 = makeProbe();
    static const ProbePacket probe6 = makeProbe6();
    static const net::Ipv6Bytes router6 = net::InetAddress("fe80::1").getAddress6();
    if (size < 1) return 0;
    const bool ipv6 = (data[0] & 4) != 0;
    const ProbePacket& probe = ipv6 ? probe6 : probe4;
    const bool ownAddresses = (data[0] & 1) != 0;
    // An exact-size copy, so any read past the captured length is caught.
    const std::vector<std::uint8_t> frame(data + 1, data + size);

    packet::MacAddress own = kOwn;
    packet::MacAddress router = kRouter;
    if (ownAddresses && frame.size() >= 12) {
        std::memcpy(own.data(), frame.data(), 6);
        std::memcpy(router.data(), frame.data() + 6, 6);
    }
    // The second flag bit reads the bytes as a tunnel delivers them: no Ethernet header.
    const bool bareIp = (data[0] & 2) != 0;
    const auto accepted = bareIp ? packet::filterBareIpPacket(frame) : packet::filterFrame(frame, own, router);
    if (accepted) {
        const std::vector<std::uint8_t> ipv4(accepted->ipv4.begin(), accepted->ipv4.end());
        const ProbeOutcome outcome = classifyReply(probe, ipv4);
        const int code = static_cast<int>(outcome);
        if (code == 1 || code > 7) __builtin_trap();  // classifyReply yields only 0 and 2..7
        // The quote's comparison with the probe reads only what was captured.
        const AnswerMarks marks = readAnswerMarks(probe, ipv4);
        if (marks.replyTtl > 255) __builtin_trap();
    }
    (void)packet::matchArpReply(frame, 0xC612010A, 0xC6120101);
    if (ipv6) (void)packet::matchNeighborAdvertisement(frame, router6);
    return 0;
}
