#include "packet/FrameFilter.h"

#include <algorithm>

namespace packet {
namespace {

constexpr std::size_t kDestinationMacOffset = 0;
constexpr std::size_t kSourceMacOffset = 6;
constexpr std::size_t kEthertypeOffset = 12;
constexpr std::size_t kIpv4SourceOffset = 12;  // inside the IPv4 header

bool macEquals(std::span<const std::uint8_t> frame, std::size_t offset, const MacAddress& mac) {
    return std::equal(mac.begin(), mac.end(), frame.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

EthernetHeader buildEthernetHeader(const MacAddress& ownMac, const MacAddress& nextHopMac) {
    EthernetHeader header{};
    std::copy(nextHopMac.begin(), nextHopMac.end(), header.begin() + kDestinationMacOffset);
    std::copy(ownMac.begin(), ownMac.end(), header.begin() + kSourceMacOffset);
    header[kEthertypeOffset] = static_cast<std::uint8_t>(kEthertypeIpv4 >> 8);
    header[kEthertypeOffset + 1] = static_cast<std::uint8_t>(kEthertypeIpv4 & 0xff);
    return header;
}

std::optional<AcceptedPacket> filterFrame(std::span<const std::uint8_t> frame, const MacAddress& ownMac,
                                          const MacAddress& nextHopMac) {
    if (frame.size() < kMinimumIpv4FrameLength) return std::nullopt;
    if (!macEquals(frame, kSourceMacOffset, nextHopMac)) return std::nullopt;
    if (!macEquals(frame, kDestinationMacOffset, ownMac)) return std::nullopt;
    const auto ethertype = static_cast<std::uint16_t>((frame[kEthertypeOffset] << 8) | frame[kEthertypeOffset + 1]);
    if (ethertype != kEthertypeIpv4) return std::nullopt;

    return filterBareIpPacket(frame.subspan(kEthernetHeaderLength));
}

std::optional<AcceptedPacket> filterBareIpPacket(std::span<const std::uint8_t> packet) {
    if (packet.size() < kMinimumIpv4FrameLength - kEthernetHeaderLength) return std::nullopt;
    if ((packet[0] >> 4) != 4) return std::nullopt;
    const auto* s = packet.data() + kIpv4SourceOffset;
    const std::uint32_t source = (std::uint32_t{s[0]} << 24) | (std::uint32_t{s[1]} << 16) |
                                 (std::uint32_t{s[2]} << 8) | std::uint32_t{s[3]};
    return AcceptedPacket{packet, source};
}

}  // namespace packet
