// Routers' ICMP budgets measured for many fast traces that then go out
// together: one walk measures at a time, so no two measurements share a
// router's bucket; a router an earlier walk measured is not measured again
// (the later walk takes its budget at the first answer); no probe of the
// traces leaves until every walk has measured; then each TTL a limited
// router answered is paced by that router's budget from its first probe.
//
//   BudgetTurns turns;                  // one per spread, shared by its walks
//   turns.queue(i); ... if (turns.mayMeasure(i)) measure ... turns.done(i);
//   if (turns.settled()) turns.paceSpread(spread);
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "trace/IcmpBudget.h"
#include "trace/SpreadProbes.h"

// The pace a spread keeps for a router of this budget: a tenth under the
// rate and burst measured, whose error is about that.
SpreadPace spreadPaceOf(const IcmpBudget& budget);

class BudgetTurns {
public:
    // The walk will measure; turns go in the order walks queue.
    void queue(std::size_t walk) { waiting_.push_back(walk); }
    bool mayMeasure(std::size_t walk) const { return !waiting_.empty() && waiting_.front() == walk; }
    // The walk has measured, or stopped measuring: the next one's turn.
    void done(std::size_t walk);
    // No walk measures or waits to.
    bool settled() const { return waiting_.empty(); }

    // The budget of the router that answered at ttl (by ICMP: a destination's
    // own answers are no router's budget and are not kept).
    void measured(std::uint32_t ttl, const std::string& router, const IcmpBudget& budget);
    // A router's budget measured before, or null.
    const IcmpBudget* known(const std::string& router) const;

    // Hands the limited routers' budgets to the spread, each TTL one of them
    // answered paced by it from the start.
    void paceSpread(SpreadProbes& spread) const;

private:
    std::deque<std::size_t> waiting_;
    std::unordered_map<std::string, IcmpBudget> routers_;
    std::vector<std::pair<std::uint32_t, std::string>> answeredAt_;  // (ttl, router)
};
