// The 42-byte ARP request the resolver broadcasts, and the test that a captured
// frame is the reply to it. Pure functions over bytes.
//
//   auto request = packet::buildArpRequest(ownMac, localAddress, nextHopAddress);
//   if (auto mac = packet::matchArpReply({data, caplen}, localAddress, nextHopAddress)) ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "packet/FrameFilter.h"

namespace packet {

constexpr std::size_t kArpFrameLength = 42;
using ArpFrame = std::array<std::uint8_t, kArpFrameLength>;

// Broadcast request "who has target, tell sender"; addresses in host byte order.
ArpFrame buildArpRequest(const MacAddress& ownMac, std::uint32_t senderAddress, std::uint32_t targetAddress);

// The hardware address that target announces to sender, when frame is an ARP
// reply from target to sender; nothing otherwise (also for frames below 42 bytes).
// The reply's destination hardware address is not compared: the capture's kernel
// filter admits only frames to the adapter's own address already, and a reply for
// the same pair of addresses is an answer all the same.
std::optional<MacAddress> matchArpReply(std::span<const std::uint8_t> frame, std::uint32_t senderAddress,
                                        std::uint32_t targetAddress);

}  // namespace packet
