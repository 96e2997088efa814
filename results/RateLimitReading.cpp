#include "results/RateLimitReading.h"

#include <cmath>

namespace results {

double lossExcessZ(const ProbeStatistics& hop, const ProbeStatistics& later) {
    if (hop.sent() == 0 || later.sent() == 0 || later.answered() == 0) return 0.0;
    const double n1 = static_cast<double>(hop.sent());
    const double n2 = static_cast<double>(later.sent());
    const double p1 = static_cast<double>(hop.lost()) / n1;
    const double p2 = static_cast<double>(later.lost()) / n2;
    if (p1 <= p2) return 0.0;
    const double pooled = static_cast<double>(hop.lost() + later.lost()) / (n1 + n2);
    const double spread = std::sqrt(pooled * (1.0 - pooled) * (1.0 / n1 + 1.0 / n2));
    if (spread <= 0.0) return 0.0;
    return (p1 - p2) / spread;
}

std::vector<bool> readRateLimits(const std::vector<ProbeStatistics>& hops) {
    std::vector<bool> marked(hops.size(), false);
    for (std::size_t i = 0; i < hops.size(); ++i) {
        if (hops[i].lost() == 0) continue;
        for (std::size_t j = i + 1; j < hops.size() && !marked[i]; ++j)
            marked[i] = lossExcessZ(hops[i], hops[j]) >= kRateLimitZ;
    }
    return marked;
}

}  // namespace results
