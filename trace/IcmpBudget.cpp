#include "trace/IcmpBudget.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr std::size_t kStages = std::size(kIcmpBudgetStages);
// A stage's end waits this long at least (and three of the round trips
// seen) for the answers still on their way, before its answers decide.
constexpr double kSettleMs = 20;
// The train at 250 a second tells R well enough from this many answers after its gap.
constexpr std::size_t kEnoughSteady = 5;
// A burst that answers more than this share of its probes after the first gap
// lost them on the way: a router's bucket does not refill that fast.
constexpr double kPathLossShare = 0.5;

struct StageReading {
    std::size_t probes = 0, answered = 0;
    bool gap = false;
    std::size_t afterGap = 0;    // probes from the first gap on
    std::vector<double> steady;  // send times of the answers after the first gap
    // Its gaps are those of loss on the path (see kPathLossShare).
    bool pathLoss() const {
        return gap && static_cast<double>(steady.size()) > kPathLossShare * static_cast<double>(afterGap);
    }
};

StageReading readStage(const std::vector<IcmpBudgetProbing::Probe>& probes, std::size_t stage) {
    StageReading r;
    for (const auto& p : probes) {
        if (p.stage != stage) continue;
        ++r.probes;
        if (p.answered) ++r.answered;
        if (!p.answered) r.gap = true;
        else if (r.gap) r.steady.push_back(p.sentMs);
        if (r.gap) ++r.afterGap;
    }
    return r;
}

// Answers a second once the bucket is empty: each is one token refilled.
double steadyRate(const std::vector<double>& steady) {
    if (steady.size() < 2 || steady.back() <= steady.front()) return 0;
    return (static_cast<double>(steady.size()) - 1) * 1000.0 / (steady.back() - steady.front());
}

}  // namespace

IcmpBudgetProbing::Next IcmpBudgetProbing::next(double nowMs, double& waitMs) {
    if (done_) return Next::Done;
    const IcmpBudgetStage& stage = kIcmpBudgetStages[stage_];
    if (sentInStage_ < stage.probes) {
        const double due = probes_.empty() || sentInStage_ == 0 ? nowMs : probes_.back().sentMs + stage.intervalMs;
        if (nowMs >= due) return Next::Send;
        waitMs = due - nowMs;
        return Next::Wait;
    }
    if (!stageSettled(nowMs)) {
        waitMs = 1;
        return Next::Wait;
    }
    if (endsAfterStage() || stage_ + 1 == kStages) {
        done_ = true;
        return Next::Done;
    }
    ++stage_;
    sentInStage_ = 0;
    return next(nowMs, waitMs);
}

std::size_t IcmpBudgetProbing::sent(double atMs) {
    probes_.push_back({atMs, false, stage_});
    ++sentInStage_;
    return probes_.size() - 1;
}

void IcmpBudgetProbing::answered(std::size_t index, double atMs) {
    if (index >= probes_.size() || probes_[index].answered) return;
    const double rtt = atMs - probes_[index].sentMs;
    if (rtt > timeoutMs_) return;  // too late to count
    probes_[index].answered = true;
    maxRttMs_ = std::max(maxRttMs_, rtt);
}

bool IcmpBudgetProbing::stageSettled(double nowMs) const {
    const double settle = std::min<double>(timeoutMs_, std::max(kSettleMs, 3 * maxRttMs_));
    const bool allAnswered = std::all_of(probes_.begin(), probes_.end(), [&](const Probe& p) {
        return p.stage != stage_ || p.answered;
    });
    return allAnswered || nowMs >= probes_.back().sentMs + settle;
}

bool IcmpBudgetProbing::endsAfterStage() const {
    const StageReading r = readStage(probes_, stage_);
    if (r.answered == 0 && stage_ == 0) return true;  // a silent hop: nothing to measure
    if (!r.gap || (stage_ == 0 && r.pathLoss())) return true;  // it keeps up with this stage
    return stage_ == 1 && r.steady.size() >= kEnoughSteady;
}

IcmpBudget IcmpBudgetProbing::estimate() const { return estimate(probes_); }

IcmpBudget destinationReading(IcmpBudget b) {
    b.destination = true;
    if (!b.answered || b.probes == 0) return b;
    b.limited = false;
    b.lossPercent = 100.0 * (b.probes - b.answers) / b.probes;
    b.rate = 1000.0 / kIcmpBudgetStages[0].intervalMs;
    b.burst = std::min(b.probes, kIcmpBudgetStages[0].probes);
    return b;
}

IcmpBudget IcmpBudgetProbing::estimate(const std::vector<Probe>& probes) {
    IcmpBudget b;
    b.probes = static_cast<std::uint32_t>(probes.size());
    std::vector<StageReading> stages;
    for (std::size_t s = 0; s < kStages; ++s) stages.push_back(readStage(probes, s));
    for (const auto& s : stages) b.answers += static_cast<std::uint32_t>(s.answered);
    b.answered = b.answers > 0;
    b.limited = b.answered && !stages[0].pathLoss() &&
                std::any_of(stages.begin(), stages.end(), [](const StageReading& s) { return s.gap; });
    if (!b.answered) return b;
    if (!b.limited) {
        b.lossPercent = 100.0 * (b.probes - b.answers) / b.probes;
        // The fastest stage sent: the router kept up with all of it.
        for (std::size_t s = 0; s < kStages; ++s)
            if (stages[s].probes > 0) b.rate = std::max(b.rate, 1000.0 / kIcmpBudgetStages[s].intervalMs);
        b.burst = static_cast<std::uint32_t>(stages[0].probes);
        return b;
    }
    // R from the fastest stage that saw the empty bucket refill often enough,
    // else from the one that saw it most often.
    const StageReading* from = nullptr;
    for (const auto& s : stages) {
        if (s.steady.size() >= 3) {
            from = &s;
            break;
        }
    }
    if (!from)
        for (const auto& s : stages)
            if (s.steady.size() >= 2 && (!from || s.steady.size() > from->steady.size())) from = &s;
    if (from) b.rate = steadyRate(from->steady);
    if (b.rate == 0) {
        // Fewer than two refills seen: at most one token in the whole train.
        double span = 0;
        std::size_t after = 0;
        for (const auto& s : stages) after += s.steady.size();
        if (!probes.empty()) span = probes.back().sentMs - probes.front().sentMs;
        b.rate = span > 0 ? static_cast<double>(after) * 1000.0 / span : 0;
    }
    // B from the burst's first run of answers: with R d of a token refilled
    // in each interval of d ms, n answers before the first gap mean
    // (n - 1)(1 - R d) <= B - 1 < n (1 - R d); the middle of that is taken.
    std::size_t n = 0;
    for (const auto& p : probes) {
        if (p.stage != 0 || !p.answered) break;
        ++n;
    }
    if (n > 0) {
        const double d = n > 1 ? (probes[n - 1].sentMs - probes[0].sentMs) / static_cast<double>(n - 1)
                               : kIcmpBudgetStages[0].intervalMs;
        const double refill = std::clamp(b.rate * d / 1000.0, 0.0, 1.0);
        b.burst = static_cast<std::uint32_t>(std::max(1L, std::lround(1 + (static_cast<double>(n) - 0.5) * (1 - refill))));
    }
    return b;
}
