#include "packet/FrameFilter.h"

#include <algorithm>

#include "base/ByteOrder.h"

namespace packet {
namespace {

constexpr std::size_t kDestinationMacOffset = 0;
constexpr std::size_t kSourceMacOffset = 6;
constexpr std::size_t kEthertypeOffset = 12;
constexpr std::size_t kIpv4SourceOffset = 12;  // inside the IPv4 header
constexpr std::size_t kIpv6SourceOffset = 8;   // inside the IPv6 header
constexpr std::size_t kIpv6HeaderLength = 40;

bool macEquals(std::span<const std::uint8_t> frame, std::size_t offset, const MacAddress& mac) {
    return std::equal(mac.begin(), mac.end(), frame.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

EthernetHeader buildEthernetHeader(const MacAddress& ownMac, const MacAddress& nextHopMac, std::uint16_t ethertype) {
    EthernetHeader header{};
    std::copy(nextHopMac.begin(), nextHopMac.end(), header.begin() + kDestinationMacOffset);
    std::copy(ownMac.begin(), ownMac.end(), header.begin() + kSourceMacOffset);
    wire::storeBe16(&header[kEthertypeOffset], ethertype);
    return header;
}

std::optional<AcceptedPacket> filterFrame(std::span<const std::uint8_t> frame, const MacAddress& ownMac,
                                          const MacAddress& nextHopMac) {
    if (frame.size() < kMinimumIpv4FrameLength) return std::nullopt;
    if (!macEquals(frame, kSourceMacOffset, nextHopMac)) return std::nullopt;
    if (!macEquals(frame, kDestinationMacOffset, ownMac)) return std::nullopt;
    const std::uint16_t ethertype = wire::loadBe16(frame.data() + kEthertypeOffset);
    if (ethertype != kEthertypeIpv4 && ethertype != kEthertypeIpv6) return std::nullopt;
    // The ethertype and the packet's version must agree.
    const auto accepted = filterBareIpPacket(frame.subspan(kEthernetHeaderLength));
    if (accepted && accepted->ipv6 != (ethertype == kEthertypeIpv6)) return std::nullopt;
    return accepted;
}

std::optional<AcceptedPacket> filterBareIpPacket(std::span<const std::uint8_t> packet) {
    if (packet.size() < kMinimumIpv4FrameLength - kEthernetHeaderLength) return std::nullopt;
    if ((packet[0] >> 4) == 6) {
        if (packet.size() < kIpv6HeaderLength) return std::nullopt;
        AcceptedPacket accepted{packet, 0};
        accepted.ipv6 = true;
        std::copy_n(packet.begin() + kIpv6SourceOffset, accepted.sourceAddress6.size(), accepted.sourceAddress6.begin());
        return accepted;
    }
    if ((packet[0] >> 4) != 4) return std::nullopt;
    return AcceptedPacket{packet, wire::loadBe32(packet.data() + kIpv4SourceOffset)};
}

}  // namespace packet
