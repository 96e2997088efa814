// Ethernet II framing of the engine's IPv4 packets: the header every sent frame
// carries, and the read filter that decides which captured frames reach the
// engine. Both are pure functions over bytes, so they are tested and fuzzed
// without a capture.
//
//   auto header = packet::buildEthernetHeader(ownMac, nextHopMac);
//   if (auto accepted = packet::filterFrame({data, caplen}, ownMac, nextHopMac)) use(accepted->ipv4);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace packet {

using MacAddress = std::array<std::uint8_t, 6>;

constexpr std::size_t kEthernetHeaderLength = 14;
// An Ethernet header and the smallest IPv4 header: anything shorter holds no packet.
constexpr std::size_t kMinimumIpv4FrameLength = kEthernetHeaderLength + 20;
constexpr std::uint16_t kEthertypeIpv4 = 0x0800;
constexpr std::uint16_t kEthertypeArp = 0x0806;
constexpr std::uint16_t kEthertypeIpv6 = 0x86DD;

using EthernetHeader = std::array<std::uint8_t, kEthernetHeaderLength>;

// Destination nextHopMac, source ownMac, ethertype IPv4 (or the one given).
EthernetHeader buildEthernetHeader(const MacAddress& ownMac, const MacAddress& nextHopMac,
                                   std::uint16_t ethertype = kEthertypeIpv4);

struct AcceptedPacket {
    std::span<const std::uint8_t> ipv4;  // the frame behind its Ethernet header (an IPv4 or IPv6 packet)
    std::uint32_t sourceAddress;         // the IPv4 source address, host byte order; 0 for IPv6
    bool ipv6 = false;                   // the packet is IPv6
    std::array<std::uint8_t, 16> sourceAddress6{};  // the IPv6 source address, wire order
};

// Accepts only an IPv4 frame of at least 34 bytes (IPv6: 54 bytes) sent by
// nextHopMac to ownMac.
// Reads nothing beyond frame.size() (the captured length).
std::optional<AcceptedPacket> filterFrame(std::span<const std::uint8_t> frame, const MacAddress& ownMac,
                                          const MacAddress& nextHopMac);

// The same for a device that carries bare IP packets (a tunnel): accepts an
// IPv4 packet of at least 20 bytes or an IPv6 packet of at least 40. Reads nothing beyond packet.size().
std::optional<AcceptedPacket> filterBareIpPacket(std::span<const std::uint8_t> packet);

}  // namespace packet
