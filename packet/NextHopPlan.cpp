#include "packet/NextHopPlan.h"

namespace packet {

NextHopPlan planNextHop(const net::InetAddress& destination, const net::InetAddress& local,
                        const net::InetAddress& routeNextHop, const net::InetAddress& nextHopOverride) {
    NextHopPlan plan;
    plan.nextHop = net::InetAddress(routeNextHop.getAddress(), 0);
    plan.onLink = local.getAddress() == routeNextHop.getAddress();
    if (!plan.onLink && nextHopOverride.getAddress() != 0) plan.nextHop = net::InetAddress(nextHopOverride.getAddress(), 0);
    const bool askDestination = plan.onLink || plan.nextHop.getAddress() == 0;
    plan.arpTarget = net::InetAddress(askDestination ? destination.getAddress() : plan.nextHop.getAddress(), 0);
    return plan;
}

}  // namespace packet
