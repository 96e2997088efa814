#include "results/LossReading.h"

#include <cmath>

#include "net/TextHelpers.h"
#include "results/IcmpLimitText.h"

namespace results {

namespace {

// The hop's probes lost on the way, %, when they tell it: a router that kept
// up with them, or the destination.
std::optional<double> pathLoss(const std::optional<IcmpBudget>& b) {
    if (!b || !b->answered || b->limited || b->probes == 0) return std::nullopt;
    return b->lossPercent;
}

bool told(double lossPercent, const IcmpBudget& b) {
    const double lost = lossPercent * b.probes / 100.0;
    return lossPercent >= kForwardLossFloorPercent && lost >= 2;
}

}  // namespace

std::vector<LossReading> readLoss(const std::vector<std::optional<IcmpBudget>>& budgets) {
    std::vector<LossReading> readings(budgets.size());
    double before = 0;  // the loss the hops so far carry
    for (std::size_t i = 0; i < budgets.size(); ++i) {
        LossReading& r = readings[i];
        if (!budgets[i]) continue;
        const IcmpBudget& b = *budgets[i];
        r.budget = b;
        r.kind = b.limited ? LossKind::IcmpLimited : LossKind::Clean;
        const auto loss = pathLoss(budgets[i]);
        if (!loss || !told(*loss - before, b)) continue;
        // Carried by every later hop that tells its loss, or it is no loss of the path.
        bool carried = true;
        for (std::size_t j = i + 1; j < budgets.size() && carried; ++j) {
            const auto later = pathLoss(budgets[j]);
            if (later) carried = *later - before >= (*loss - before) / 2;
        }
        if (!carried) continue;
        r.kind = LossKind::ForwardingLoss;
        r.forwardLossPercent = *loss - before;
        before = *loss;
    }
    return readings;
}

std::string lossReadingText(const LossReading& r) {
    switch (r.kind) {
        case LossKind::NotMeasured: return {};
        case LossKind::Clean: return "clean";
        case LossKind::IcmpLimited: return icmpLimitText(r.budget);
        case LossKind::ForwardingLoss:
            return formatString("forwarding loss from here (%.0f %%)", r.forwardLossPercent);
    }
    return {};
}

}  // namespace results
