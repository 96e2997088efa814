// Whom the packet interface sends to and whom it asks by ARP, decided from the
// route lookup's answer and an optional next-hop override. Pure, so the choice
// is tested without a network.
#pragma once

#include "net/InetAddress.h"

namespace packet {

struct NextHopPlan {
    net::InetAddress nextHop;    // the route's next hop, or the override; port 0
    net::InetAddress arpTarget;  // the address whose hardware address frames go to
    bool onLink = false;         // the route says the destination is on the local link
};

// onLink when the route's next hop is the local address itself; the override is
// used only when not on the link. ARP asks for the destination when it is on the
// link or when there is no next hop (0.0.0.0, Linux's on-link answer), else for
// the next hop.
NextHopPlan planNextHop(const net::InetAddress& destination, const net::InetAddress& local,
                        const net::InetAddress& routeNextHop, const net::InetAddress& nextHopOverride);

}  // namespace packet
