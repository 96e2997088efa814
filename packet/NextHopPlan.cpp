#include "packet/NextHopPlan.h"

namespace packet {

NextHopPlan planNextHop(const net::InetAddress& destination, const net::InetAddress& local,
                        const net::InetAddress& routeNextHop, const net::InetAddress& nextHopOverride) {
    const auto withoutPort = [](net::InetAddress a) {
        a.setPort(0);
        return a;
    };
    NextHopPlan plan;
    plan.nextHop = withoutPort(routeNextHop);
    plan.onLink = local.sameAddress(routeNextHop);
    if (!plan.onLink && !nextHopOverride.isEmpty()) plan.nextHop = withoutPort(nextHopOverride);
    const bool askDestination = plan.onLink || plan.nextHop.isEmpty();
    plan.arpTarget = withoutPort(askDestination ? destination : plan.nextHop);
    return plan;
}

}  // namespace packet
