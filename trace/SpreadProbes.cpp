#include "trace/SpreadProbes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "base/MillisecondTimer.h"

SpreadProbes::SpreadProbes(std::size_t targets, std::uint32_t firstTtl, std::uint32_t lastTtl,
                           std::uint32_t probesPerTtl, std::uint32_t seed, SpreadPace pace)
    : firstTtl_(firstTtl), pace_(pace), lastMs_(thread::millisecondClock()) {
    const std::size_t ttls = lastTtl >= firstTtl ? lastTtl - firstTtl + 1 : 0;
    const std::size_t perTarget = ttls * probesPerTtl;
    ttls_.resize(ttls);
    for (Ttl& t : ttls_) {
        t.pace = pace_;
        t.tokens = pace_.burst;
    }
    // The permutation: entry e is target e / perTarget, its probe e % perTarget
    // (TTL firstTtl + that / probesPerTtl, index that % probesPerTtl).
    std::vector<std::size_t> order(targets * perTarget);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::mt19937 random(seed);
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        const std::size_t probe = order[rank] % perTarget;
        ttls_[probe / probesPerTtl].queue.push_back(
            {rank, order[rank] / perTarget, static_cast<std::uint32_t>(probe % probesPerTtl)});
    }
    left_ = order.size();
}

void SpreadProbes::refill() {
    const std::uint32_t now = thread::millisecondClock();
    const double elapsed = static_cast<double>(now - lastMs_);
    lastMs_ = now;
    for (Ttl& t : ttls_) t.tokens = std::min(t.pace.burst, t.tokens + elapsed * t.pace.ratePerSecond / 1000.0);
}

void SpreadProbes::responderAt(std::uint32_t ttl, const std::string& address) {
    if (ttl < firstTtl_ || ttl - firstTtl_ >= ttls_.size()) return;
    const auto budget = budgets_.find(address);
    if (budget == budgets_.end() || budget->second.ratePerSecond <= 0) return;
    refill();
    slowDown(ttls_[ttl - firstTtl_], budget->second);
}

void SpreadProbes::paceMeasured(std::uint32_t ttl, const std::string& address, SpreadPace pace) {
    if (pace.ratePerSecond <= 0) return;
    budgets_.try_emplace(address, pace);
    if (ttl < firstTtl_ || ttl - firstTtl_ >= ttls_.size()) return;
    refill();
    Ttl& t = ttls_[ttl - firstTtl_];
    slowDown(t, pace);
    t.tokens = 0;
}

void SpreadProbes::slowDown(Ttl& t, SpreadPace pace) {
    t.pace.ratePerSecond = std::min(t.pace.ratePerSecond, pace.ratePerSecond);
    // Never below one probe at once, or the TTL would never send again.
    t.pace.burst = std::max(1.0, std::min(t.pace.burst, pace.burst));
    t.tokens = std::min(t.tokens, t.pace.burst);
}

std::optional<SpreadProbes::Probe> SpreadProbes::next(const std::function<Want(const Probe&)>& wants) {
    refill();
    std::vector<bool> held(ttls_.size(), false);
    for (;;) {
        // The TTL whose first probe comes earliest in the permutation, of those that may send.
        std::size_t best = ttls_.size();
        for (std::size_t i = 0; i < ttls_.size(); ++i) {
            const Ttl& t = ttls_[i];
            if (held[i] || t.queue.empty() || t.tokens < 1) continue;
            if (best == ttls_.size() || t.queue.front().rank < ttls_[best].queue.front().rank) best = i;
        }
        if (best == ttls_.size()) return std::nullopt;
        Ttl& t = ttls_[best];
        const Probe probe{t.queue.front().target, firstTtl_ + static_cast<std::uint32_t>(best), t.queue.front().index};
        switch (wants(probe)) {
            case Want::Drop:
                t.queue.pop_front();
                --left_;
                break;
            case Want::Hold: held[best] = true; break;
            case Want::Send:
                t.queue.pop_front();
                --left_;
                t.tokens -= 1;
                return probe;
        }
    }
}

std::uint32_t SpreadProbes::msUntilReady() {
    refill();
    double wait = std::numeric_limits<double>::infinity();
    for (const Ttl& t : ttls_) {
        // A TTL with a token is held by the walk, whose answers and time-outs wake it.
        if (t.queue.empty() || t.tokens >= 1) continue;
        wait = std::min(wait, (1 - t.tokens) * 1000.0 / t.pace.ratePerSecond);
    }
    if (std::isinf(wait)) return std::numeric_limits<std::uint32_t>::max();
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(wait)));
}
