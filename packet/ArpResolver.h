// One ARP exchange through an opened capture: broadcast "who has target", then
// wait up to 2000 ms for the reply.
//
//   packet::ArpResolver arp(&capture);
//   arp.resolve(local, nextHop, nextHopMac);   // nextHopMac untouched when nobody answers
#pragma once

#include <cstdint>

#include "net/InetAddress.h"

namespace packet {

class PacketInterface;

class ArpResolver {
public:
    static constexpr std::uint32_t kReplyWaitMs = 2000;

    explicit ArpResolver(PacketInterface* capture) : capture_(capture) {}

    // Writes macOut only when a matching reply arrives within kReplyWaitMs. Send
    // and read failures of the capture propagate as PacketException.
    void resolve(net::InetAddress sender, net::InetAddress target, std::uint8_t macOut[6]);

private:
    PacketInterface* capture_;  // not owned
};

}  // namespace packet
