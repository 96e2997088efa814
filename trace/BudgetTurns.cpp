#include "trace/BudgetTurns.h"

#include <algorithm>
#include <cmath>

SpreadPace spreadPaceOf(const IcmpBudget& budget) {
    SpreadPace pace;
    pace.ratePerSecond = budget.rate * 0.9;
    pace.burst = std::max(1.0, std::floor(budget.burst * 0.9));
    return pace;
}

void BudgetTurns::done(std::size_t walk) {
    const auto at = std::find(waiting_.begin(), waiting_.end(), walk);
    if (at != waiting_.end()) waiting_.erase(at);
}

void BudgetTurns::measured(std::uint32_t ttl, const std::string& router, const IcmpBudget& budget) {
    if (router.empty() || budget.destination || !budget.answered) return;
    routers_.try_emplace(router, budget);
    answeredAt_.emplace_back(ttl, router);
}

const IcmpBudget* BudgetTurns::known(const std::string& router) const {
    const auto found = routers_.find(router);
    return found == routers_.end() ? nullptr : &found->second;
}

void BudgetTurns::paceSpread(SpreadProbes& spread) const {
    for (const auto& [ttl, router] : answeredAt_) {
        const IcmpBudget& budget = routers_.at(router);
        if (budget.limited && budget.rate > 0) spread.paceMeasured(ttl, router, spreadPaceOf(budget));
    }
}
