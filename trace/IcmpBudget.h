// How many time-exceeded messages a router will send: its answer rate R (a
// second) and burst B, as a token bucket of B messages refilled at R. One
// hop's probes go in three stages, each faster than the refill it is meant to
// see: a burst at 1,000 a second (B is the run answered before the first
// gap), then a train at 250 a second and a slow one at 40 (R is read from
// the answers that follow a stage's first gap, when the bucket is empty and
// every answer is a token just refilled). A hop that answers a whole stage
// ends there: a stage all answered means the router keeps up with it; so
// does a burst whose gaps are those of loss on the path, not of a bucket.
//
//   IcmpBudgetProbing probing(timeoutMs);
//   for (double wait; probing.next(nowMs(), wait) != IcmpBudgetProbing::Next::Done;)
//       ...Send: index = probing.sent(nowMs()); Wait: sleep wait ms; an answer: probing.answered(index, nowMs())
//   IcmpBudget budget = probing.estimate();
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct IcmpBudget {
    bool answered = false;     // the hop answered at all
    bool limited = false;      // some probe went unanswered while others were
    double rate = 0;           // answers a second (limited), else the fastest rate kept up with
    std::uint32_t burst = 0;   // answers the full bucket gives at once (limited)
    std::uint32_t probes = 0;  // sent to measure it
    std::uint32_t answers = 0;
    bool destination = false;  // the destination answered them (its loss is the whole path's)
    // Not limited: the share of probes lost on the way, %. Probes lost on a
    // link leave gaps at random, as many after the first gap as before it;
    // a bucket run dry at 1,000 a second answers at most half of what follows.
    double lossPercent = 0;
};

struct IcmpBudgetStage {
    std::uint32_t probes;
    double intervalMs;
};
// 60 + 40 + 100 = 200 probes at most, none closer than 1 ms.
inline constexpr IcmpBudgetStage kIcmpBudgetStages[] = {{60, 1.0}, {40, 4.0}, {100, 25.0}};
inline constexpr std::uint32_t kIcmpBudgetMaxProbes = 200;

// The reading of the destination's own answers: its SYN/ACKs and resets, which
// no ICMP limit holds back, so a gap in them is never an empty bucket: every
// probe it left unanswered was lost on the way (the whole path's loss).
IcmpBudget destinationReading(IcmpBudget measured);

class IcmpBudgetProbing {
public:
    enum class Next { Send, Wait, Done };

    explicit IcmpBudgetProbing(std::uint32_t timeoutMs) : timeoutMs_(timeoutMs) {}

    // What to do at nowMs; Wait sets waitMs (> 0) to the time until then.
    Next next(double nowMs, double& waitMs);
    // A probe left at atMs: its index, for answered().
    std::size_t sent(double atMs);
    void answered(std::size_t index, double atMs);
    // From every probe sent so far (also for a timeline given whole).
    IcmpBudget estimate() const;

    struct Probe {
        double sentMs = 0;
        bool answered = false;
        std::size_t stage = 0;
    };
    // A timeline made elsewhere (a simulation, a record): probes in send order.
    static IcmpBudget estimate(const std::vector<Probe>& probes);

private:
    bool stageSettled(double nowMs) const;
    bool endsAfterStage() const;

    std::uint32_t timeoutMs_;
    std::vector<Probe> probes_;
    std::size_t stage_ = 0;
    std::uint32_t sentInStage_ = 0;
    double maxRttMs_ = 0;
    bool done_ = false;
};
