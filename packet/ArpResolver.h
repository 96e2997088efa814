// One ARP exchange through an opened capture: broadcast "who has target", then
// wait up to 2000 ms for the reply. For an IPv6 target the same exchange is
// neighbour discovery: a solicitation to the target's solicited-node group and
// its advertisement.
//
//   packet::ArpResolver arp(&capture);
//   if (!arp.resolve(local, nextHop, nextHopMac)) ...;   // nobody answered: nextHopMac untouched
#pragma once

#include <cstdint>

#include "net/InetAddress.h"

namespace packet {

class PacketInterface;

class ArpResolver {
public:
    static constexpr std::uint32_t kReplyWaitMs = 2000;

    explicit ArpResolver(PacketInterface* capture) : capture_(capture) {}

    // Writes macOut and returns true only when a matching reply arrives within
    // kReplyWaitMs. Send and read failures of the capture propagate as PacketException.
    bool resolve(net::InetAddress sender, net::InetAddress target, std::uint8_t macOut[6]);

private:
    bool solicit(const net::InetAddress& sender, const net::InetAddress& target, std::uint8_t macOut[6]);
    PacketInterface* capture_;  // not owned
};

}  // namespace packet
