#include "trace/MultipathPlan.h"

#include <algorithm>
#include <set>

#include "trace/MultipathRule.h"

MultipathPlan::MultipathPlan(std::uint32_t confidencePercent, std::uint32_t firstTtl, std::uint32_t lastTtl)
    : confidence_(confidencePercent), lastTtl_(lastTtl), ttl_(firstTtl), done_(firstTtl > lastTtl) {}

std::vector<MultipathPlan::Probe> MultipathPlan::nextRound(std::size_t most) {
    while (!done_) {
        const bool spent = sentThisTtl_ >= multipath::kProbesPerTtl || sent_ >= multipath::kProbesPerTrace;
        std::vector<Probe> round = spent ? std::vector<Probe>{} : wanted(most);
        if (!round.empty()) {
            for (const Probe& p : round) asked_[p.ttl][p.flow] = true;
            sent_ += static_cast<std::uint32_t>(round.size());
            sentThisTtl_ += static_cast<std::uint32_t>(round.size());
            return round;
        }
        endTtl();
    }
    return {};
}

void MultipathPlan::answered(const Probe& probe, const std::string& responder, bool terminal) {
    hops_[probe.ttl][probe.flow] = Seen{responder, terminal};
}

std::vector<MultipathPlan::Probe> MultipathPlan::wanted(std::size_t most) {
    std::vector<Probe> out;
    // The interfaces of the TTL before, each with the flows that reached it.
    std::map<std::string, std::vector<std::size_t>> before;
    if (const auto found = hops_.find(ttl_ - 1); found != hops_.end())
        for (const auto& [flow, seen] : found->second)
            if (!seen.responder.empty() && !seen.terminal) before[seen.responder].push_back(flow);
    // The first TTL, or one after silence: every flow leaves from the same
    // place. (Even where one interface took every flow before, a new flow is
    // first sent there, so that each link drawn is one flow's.)
    if (before.empty()) {
        std::vector<std::size_t> all(flows_);
        for (std::size_t f = 0; f < flows_; ++f) all[f] = f;
        wantFor(all, true, 1, out, most);
        return out;
    }
    for (const auto& entry : before) {
        if (out.size() >= most) break;
        wantFor(entry.second, false, before.size(), out, most);
    }
    return out;
}

void MultipathPlan::wantFor(const std::vector<std::size_t>& reaching, bool anyFlow, std::size_t spread,
                            std::vector<Probe>& out, std::size_t most) {
    const Hop& here = hops_[ttl_];
    const auto& askedHere = asked_[ttl_];
    std::set<std::string> nextHops;
    std::size_t probed = 0;
    std::vector<std::size_t> unprobed;
    for (const std::size_t f : reaching) {
        if (!askedHere.count(f)) {
            unprobed.push_back(f);
            continue;
        }
        ++probed;
        if (const auto seen = here.find(f); seen != here.end() && !seen->second.responder.empty())
            nextHops.insert(seen->second.responder);
    }
    const std::size_t need = multipath::probesToRuleOut(static_cast<std::uint32_t>(nextHops.size()), confidence_);
    if (probed >= need) return;
    std::size_t missing = need - probed;
    for (const std::size_t f : unprobed) {
        if (missing == 0 || out.size() >= most) return;
        out.push_back({ttl_, f});
        --missing;
    }
    // Node control: too few flows are known to reach this interface; new ones
    // sent at the TTL before find more (those that reach another are its).
    // After silence, or at the first TTL, any new flow will do at this TTL.
    if (anyFlow) spread = 1;
    for (std::size_t n = missing * spread; n > 0 && out.size() < most; --n)
        out.push_back({anyFlow ? ttl_ : ttl_ - 1, newFlow()});
}

void MultipathPlan::endTtl() {
    const Hop& here = hops_[ttl_];
    bool answered = false, beyond = false;
    for (const auto& [flow, seen] : here) {
        if (seen.responder.empty()) continue;
        answered = true;
        beyond = beyond || !seen.terminal;
    }
    if (ttl_ >= lastTtl_ || (answered && !beyond)) {
        done_ = true;
        return;
    }
    ++ttl_;
    sentThisTtl_ = 0;
}
