// The neighbour solicitation that stands in for an ARP request on IPv6
// (RFC 4861): a 86-byte frame to the target's solicited-node multicast group,
// and the test that a captured frame is the target's advertisement. Pure
// functions over bytes.
//
//   auto ns = packet::buildNeighborSolicitation(ownMac, local.getAddress6(), router.getAddress6());
//   if (auto mac = packet::matchNeighborAdvertisement({data, caplen}, router.getAddress6())) ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "net/InetAddress.h"
#include "packet/FrameFilter.h"

namespace packet {

// Ethernet 14 + IPv6 40 + solicitation 24 + source link-layer address option 8.
constexpr std::size_t kNeighborSolicitationLength = 86;
using NeighborSolicitation = std::array<std::uint8_t, kNeighborSolicitationLength>;

// ff02::1:ffXX:XXXX, the group of every address that ends in target's last 24 bits.
net::Ipv6Bytes solicitedNodeAddress(const net::Ipv6Bytes& target);
// 33:33 and the group's last 32 bits (RFC 2464): 33:33:ff:XX:XX:XX.
MacAddress solicitedNodeMac(const net::Ipv6Bytes& target);

// "Who has target" from source (one of the adapter's own addresses), hop limit
// 255, ICMPv6 checksum over the IPv6 pseudo-header.
NeighborSolicitation buildNeighborSolicitation(const MacAddress& ownMac, const net::Ipv6Bytes& source,
                                               const net::Ipv6Bytes& target);

// The hardware address target advertises, when frame is a neighbour
// advertisement for target with hop limit 255 (so it came from the link itself);
// from its target link-layer address option, or the frame's Ethernet source when
// it carries none. Nothing otherwise; reads nothing beyond frame.size().
std::optional<MacAddress> matchNeighborAdvertisement(std::span<const std::uint8_t> frame, const net::Ipv6Bytes& target);

}  // namespace packet
