#include "results/IcmpLimitText.h"

#include <cmath>

#include "net/TextHelpers.h"

namespace results {

std::string roundedRate(double rate) {
    if (rate <= 0) return "0";
    const double scale = std::pow(10.0, std::floor(std::log10(rate)) - 1);
    const double rounded = std::round(rate / scale) * scale;
    return rounded >= 10 ? formatString("%.0f", rounded) : formatString("%.1f", rounded);
}

std::string icmpLimitText(const IcmpBudget& budget) {
    if (!budget.answered) return "no answer";
    const std::string lost = budget.answers < budget.probes
                                 ? formatString(", %u of %u lost", budget.probes - budget.answers, budget.probes)
                                 : std::string();
    if (budget.destination) return "the destination answered at " + roundedRate(budget.rate) + "/s" + lost;
    if (!budget.limited) return "answers at least " + roundedRate(budget.rate) + "/s" + lost;
    return "ICMP-limited (about " + roundedRate(budget.rate) + "/s, burst " + std::to_string(budget.burst) + ")";
}

}  // namespace results
