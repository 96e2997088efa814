// The send order of many fast traces at once: every target's TTLs in one
// random permutation of target x TTL (as yarrp sends them), so consecutive
// probes go to different routers, and every TTL paced by a bucket of its own,
// so the routers at one distance never see more time-exceeded work than
// their ICMP limit answers. A TTL's probes keep the permutation's order among
// themselves; a probe that may not leave yet holds its TTL, a probe the walk
// no longer needs (its target ended below that TTL) is dropped.
//
//   SpreadProbes spread(targets, firstTtl, lastTtl, probesPerTtl, seed);
//   while (auto p = spread.next([&](const SpreadProbes::Probe& p) { return walks[p.target].wants(p.ttl); }))
//       send(*p);
//   wait(spread.msUntilReady());
//
// Linux's default global limit (net.ipv4.icmp_msgs_per_sec 1000, burst 50)
// refills its credit only once it is spent and at most every 20 ms, with 20
// credits after 20 ms, and each message takes 0 to 2 of them at random: ten
// messages within any 20 ms always pass. A TTL's bucket lets at most
// kBurst + kRatePerSecond x 20 ms = 8 probes leave within any 20 ms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct SpreadPace {
    static constexpr double kRatePerSecond = 200;  // probes of one TTL a second
    static constexpr double kBurst = 4;            // probes of one TTL that may leave at once
    double ratePerSecond = kRatePerSecond;
    double burst = kBurst;
};

// Measured budgets of routers (trace --rate-limits), by address text: a TTL
// whose answers come from one is paced by it where it is slower.
using ResponderBudgets = std::unordered_map<std::string, SpreadPace>;

class SpreadProbes {
public:
    struct Probe {
        std::size_t target = 0;
        std::uint32_t ttl = 0;
        std::uint32_t index = 0;  // of the TTL's probes
    };
    enum class Want { Send, Hold, Drop };

    SpreadProbes(std::size_t targets, std::uint32_t firstTtl, std::uint32_t lastTtl, std::uint32_t probesPerTtl,
                 std::uint32_t seed, SpreadPace pace = {});

    // The next probe that may leave now (wants tells what the walk makes of
    // it), or none: every TTL with probes left is held or out of tokens.
    // The probe returned has taken its TTL's token.
    std::optional<Probe> next(const std::function<Want(const Probe&)>& wants);
    // After next() found none: how long until a TTL out of tokens has one
    // again, ms (the largest value: no TTL waits for a token).
    std::uint32_t msUntilReady();
    bool empty() const { return left_ == 0; }

    // Known budgets (none: every TTL keeps the pace it was made with).
    void setResponderBudgets(ResponderBudgets budgets) { budgets_ = std::move(budgets); }
    bool hasResponderBudgets() const { return !budgets_.empty(); }
    // A probe at ttl was answered by address: the TTL takes that router's budget, if known and slower.
    void responderAt(std::uint32_t ttl, const std::string& address);
    // A router measured just before the spread answers at ttl: the TTL takes
    // its pace (where slower) before any probe leaves, from an empty bucket,
    // since the measuring has just emptied the router's own; its later
    // answers at other TTLs pace those as responderAt does.
    void paceMeasured(std::uint32_t ttl, const std::string& address, SpreadPace pace);

private:
    struct Queued {
        std::size_t rank;  // place in the permutation
        std::size_t target;
        std::uint32_t index;
    };
    struct Ttl {
        std::deque<Queued> queue;  // in permutation order
        double tokens = 0;
        SpreadPace pace;
    };
    void refill();
    void slowDown(Ttl& t, SpreadPace pace);

    std::uint32_t firstTtl_;
    SpreadPace pace_;
    std::vector<Ttl> ttls_;  // index ttl - firstTtl
    std::size_t left_ = 0;
    std::uint32_t lastMs_ = 0;
    ResponderBudgets budgets_;
};
