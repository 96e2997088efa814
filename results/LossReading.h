// What a hop's loss is, once each router's ICMP budget was measured
// (trace --rate-limits): its router's answer limit, loss on the path that
// begins at it, or neither. Beside readRateLimits, which tells a limit only
// from the trace's own probes.
//
// Loss on a link hits every hop behind it alike; a router's ICMP limit hits
// only its own answers. So a hop reads "forwarding loss from here" only when
// its own probes (of a router that keeps up with them, or of the destination)
// were lost, more than those of the hops before it, and every later hop
// measured carries that loss too; a hop whose measuring ran its bucket dry
// reads "ICMP-limited".
//
//   std::vector<LossReading> r = readLoss(budgets);  // budgets[i]: hop i's, or none
//   lossReadingText(r[i]);  // "clean", "ICMP-limited (about 10/s, burst 6)", "forwarding loss from here (12 %)"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trace/IcmpBudget.h"

namespace results {

enum class LossKind { NotMeasured, Clean, IcmpLimited, ForwardingLoss };

struct LossReading {
    LossKind kind = LossKind::NotMeasured;
    IcmpBudget budget;              // IcmpLimited: the rate and burst
    double forwardLossPercent = 0;  // ForwardingLoss: the loss that begins at this hop
};

// Less loss than this (or fewer than two probes lost) is not told from none.
inline constexpr double kForwardLossFloorPercent = 3;

// One reading per hop, in hop order.
std::vector<LossReading> readLoss(const std::vector<std::optional<IcmpBudget>>& budgets);

// Empty for NotMeasured.
std::string lossReadingText(const LossReading& reading);

}  // namespace results
