#include "trace/MultipathRule.h"

#include <algorithm>
#include <cmath>

namespace multipath {

std::uint32_t probesToRuleOut(std::uint32_t nextHopsSeen, std::uint32_t confidencePercent) {
    if (nextHopsSeen == 0) return 1;
    const double miss = 1.0 - std::clamp(confidencePercent, kMinConfidence, kMaxConfidence) / 100.0;
    const double k = nextHopsSeen;
    // A (k+1)-th next hop, were it there, goes unseen by n probes with
    // probability (k/(k+1))^n for each of the k+1 ways to hide one.
    const double n = std::log(miss / (k + 1.0)) / std::log(k / (k + 1.0));
    // The small margin keeps an exact whole number from rounding up by a float's error.
    return static_cast<std::uint32_t>(std::ceil(n - 1e-9));
}

}  // namespace multipath

std::uint64_t mostProbesOf(const TraceRequest& request) {
    const std::uint64_t classic = std::uint64_t{request.hopCount} * request.probesPerHop;
    if (request.multipathConfidence == 0) return classic;
    return std::min<std::uint64_t>(std::uint64_t{request.hopCount} * multipath::kProbesPerTtl,
                                   multipath::kProbesPerTrace);
}
