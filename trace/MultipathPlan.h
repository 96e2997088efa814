// Which probes a multipath trace sends: multipath detection with node control.
// At each TTL every interface found at the TTL before has its next hops
// enumerated by probes in flows known to reach it, until the stopping rule
// (MultipathRule.h) says no further next hop is left unseen; when too few
// known flows reach it, new flows are sent at the TTL before to find more
// (and to map them). A link is drawn only from one flow's answers at two
// consecutive TTLs, so none is drawn that the flows did not travel.
//
//   MultipathPlan plan(95, 1, 30);
//   for (auto round = plan.nextRound(16); !round.empty(); round = plan.nextRound(16))
//       for (const auto& p : round) plan.answered(p, responderOf(send(p)), reachedTheEnd);
//
// Flows are numbered 0, 1, ... in the order the plan first asks for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class MultipathPlan {
public:
    struct Probe {
        std::uint32_t ttl = 0;
        std::size_t flow = 0;
    };

    MultipathPlan(std::uint32_t confidencePercent, std::uint32_t firstTtl, std::uint32_t lastTtl);

    // The probes to send now, at most `most`: none once the plan is done. Ask
    // again only when every probe of the round before has its answer.
    std::vector<Probe> nextRound(std::size_t most);
    // What the probe met: responder empty for no answer; terminal when the
    // destination answered it (or said it cannot be reached), beyond which no
    // TTL is probed.
    void answered(const Probe& probe, const std::string& responder, bool terminal);

    bool done() const { return done_; }
    // The TTL whose next hops are being enumerated.
    std::uint32_t ttl() const { return ttl_; }
    std::size_t flowCount() const { return flows_; }
    std::uint32_t probesSent() const { return sent_; }

private:
    struct Seen {
        std::string responder;
        bool terminal = false;
    };
    using Hop = std::map<std::size_t, Seen>;  // flow -> what it met at one TTL

    // The probes wanted at ttl_ (and the TTL before, for node control), or none
    // when every interface's next hops are enumerated.
    std::vector<Probe> wanted(std::size_t most);
    // spread: how many interfaces share the TTL before (a new flow reaches
    // this one about once in that many).
    void wantFor(const std::vector<std::size_t>& reaching, bool anyFlow, std::size_t spread, std::vector<Probe>& out,
                 std::size_t most);
    // Moves on past ttl_, or ends the plan.
    void endTtl();
    std::size_t newFlow() { return flows_++; }

    std::uint32_t confidence_;
    std::uint32_t lastTtl_;
    std::uint32_t ttl_;
    bool done_ = false;
    std::size_t flows_ = 0;
    std::uint32_t sent_ = 0;
    std::uint32_t sentThisTtl_ = 0;
    std::map<std::uint32_t, Hop> hops_;
    std::map<std::uint32_t, std::map<std::size_t, bool>> asked_;  // ttl -> flows sent there (answered or not)
};
