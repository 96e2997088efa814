// The scheduler of the walk: starts the plans up to `atOnce` at a time, waits
// on the captures for frames or the earliest deadline, and hands each frame
// to the probe whose identity it carries.
#include "trace/ProbeWalk.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <poll.h>

#include "base/WakeDescriptor.h"
#include "packet/PacketException.h"
#include "trace/BudgetTurns.h"
#include "trace/DestinationWalk.h"
#include "trace/SpreadProbes.h"

namespace {

// How long a walk with nothing under way waits on its source before it asks again.
constexpr int kIdlePollMs = 1000;

// Fast traces of several destinations, one port each, go out together in one
// spread order, all their plans under way at once.
bool spreadsOut(const std::vector<WalkPlan>& plans) {
    return plans.size() > 1 && std::all_of(plans.begin(), plans.end(), [](const WalkPlan& p) {
        return p.request && p.request->fastTrace && !p.request->quickTest && p.firstPort == p.lastPort;
    });
}

std::unique_ptr<SpreadProbes> spreadOrder(const std::vector<WalkPlan>& plans) {
    std::uint32_t first = 255, last = 0, probes = 1;
    for (const WalkPlan& p : plans) {
        first = std::min(first, p.request->firstTtl);
        last = std::max(last, p.request->firstTtl + p.request->hopCount - 1);
        probes = std::max(probes, p.request->probesPerHop);
    }
    return std::make_unique<SpreadProbes>(plans.size(), first, last, probes, probeRandom());
}

class Scheduler {
public:
    Scheduler(std::vector<WalkPlan> plans, PlanSource* source, ServerTestSinks& sinks, std::size_t atOnce,
              WalkCaptures& captures)
        : plans_(std::move(plans)), source_(source), sinks_(sinks), atOnce_(std::max<std::size_t>(atOnce, 1)),
          captures_(captures), walkOf_(plans_.size(), nullptr) {
        for (const WalkPlan& plan : plans_) paceFor(plan);
        if (!source_ && spreadsOut(plans_)) {
            spread_ = spreadOrder(plans_);
            atOnce_ = plans_.size();
            if (std::any_of(plans_.begin(), plans_.end(), [](const WalkPlan& p) { return p.request->rateLimits; }))
                turns_ = std::make_unique<BudgetTurns>();
        }
    }

    void run() {
        for (;;) {
            takeJoined();
            const bool stop = sinks_.isStopRequested();
            while (!stop && walks_.size() < atOnce_ && next_ < plans_.size()) startWalk(next_++);
            if (walks_.empty()) {
                if (stop || (next_ >= plans_.size() && !moreToCome())) break;
                if (next_ >= plans_.size()) waitForPlans();
                continue;
            }
            bool ended = false;
            for (auto w = walks_.begin(); w != walks_.end();) {
                (*w)->advance(stop || planStopped((*w)->index()));
                if (!(*w)->done()) {
                    ++w;
                    continue;
                }
                const std::size_t index = (*w)->index();
                walkOf_[index] = nullptr;
                w = walks_.erase(w);
                sinks_.serverEnded(index, {});
                ended = true;
            }
            if (ended) continue;  // the next plans start before any wait
            if (spread_ && !stop) sendSpread();
            waitOnce(stop);
        }
        // Stopped before their turn: ended without a report.
        for (; next_ < plans_.size(); ++next_) sinks_.serverEnded(next_, plans_[next_].failure);
        sinks_.runEnded();
    }

    // Many traces at once: a TTL answered by a router of known budget goes at that pace.
    void paceResponders(const ResponderBudgets& budgets) {
        if (spread_ && !budgets.empty()) spread_->setResponderBudgets(budgets);
    }

private:
    // Quick tests share one send budget, set by the plans that carry one.
    void paceFor(const WalkPlan& plan) {
        if (plan.request && plan.request->quickTest) pace_.setRate(plan.request->sendRate);
    }

    bool moreToCome() const { return source_ && !source_->exhausted(); }
    bool planStopped(std::size_t index) const { return source_ && source_->isPlanStopped(index); }

    // The plans the source has now join the walk, numbered on.
    void takeJoined() {
        if (!source_) return;
        for (WalkPlan& plan : source_->take()) {
            paceFor(plan);
            plans_.push_back(std::move(plan));
            walkOf_.push_back(nullptr);
        }
    }

    // Nothing under way: waits for the source to have a plan (or the run a stop).
    void waitForPlans() {
        const int joinFd = source_->descriptor();
        if (joinFd < 0) {
            thread::sleepMilliseconds(1);
            return;
        }
        std::vector<pollfd> fds{{joinFd, POLLIN, 0}};
        if (sinks_.stopDescriptor() >= 0) fds.push_back({sinks_.stopDescriptor(), POLLIN, 0});
        ::poll(fds.data(), fds.size(), kIdlePollMs);
    }

    void startWalk(std::size_t index) {
        const WalkPlan& plan = plans_[index];
        if (!plan.failure.empty() || planStopped(index)) {
            sinks_.serverEnded(index, plan.failure);
            return;
        }
        net::InetAddress destination = plan.destination;
        destination.setPort(static_cast<std::uint16_t>(plan.firstPort));
        WalkOpenProblem problem;
        WalkCapture* capture = captures_.choose(*plan.request, destination, problem);
        if (!capture) {
            sinks_.serverDeferred(index);
            return;
        }
        walks_.push_back(
            std::make_unique<DestinationWalk>(index, plan, sinks_.server(index), *capture, std::move(problem), pace_));
        walkOf_[index] = walks_.back().get();
        if (spread_) walks_.back()->spreadOut(*spread_, turns_.get());
    }

    // Every probe of the spread order that may leave now: none while a
    // router's budget is being measured, the budgets measured handed over once.
    void sendSpread() {
        if (turns_ && !budgetsHanded_) {
            if (!turns_->settled()) return;
            turns_->paceSpread(*spread_);
            budgetsHanded_ = true;
        }
        const auto wants = [this](const SpreadProbes::Probe& p) {
            DestinationWalk* walk = walkOf_[p.target];
            return walk ? walk->spreadWants(p.ttl, p.index) : SpreadProbes::Want::Drop;
        };
        while (auto p = spread_->next(wants)) walkOf_[p->target]->sendSpread(p->ttl, p->index);
    }

    // Waits for the next frame on a capture with a probe in flight, or for the
    // earliest deadline of a walk, and hands out what came in.
    void waitOnce(bool stop) {
        std::uint32_t wait = spread_ && !stop ? spread_->msUntilReady() : kNoWait;
        for (const auto& w : walks_) wait = std::min(wait, w->wakeInMs(stop || planStopped(w->index())));
        std::vector<WalkCapture*> reading;
        for (const auto& c : captures_.all)
            if (c->inFlight > 0) reading.push_back(c.get());
        // A plan that comes in ends the wait, as a stop does.
        const int joinFd = source_ && !stop ? source_->descriptor() : -1;
        if (reading.empty()) {
            if (wait == 0 || wait == kNoWait) return;
            // After a stop only floors remain, which a stop does not shorten.
            if (stop) thread::sleepMilliseconds(wait);
            else if (joinFd >= 0) pollAlso({}, joinFd, wait);
            else thread::sleepUnlessWoken(wait, sinks_.stopDescriptor());
            return;
        }
        if (wait == kNoWait) wait = 0;
        if (reading.size() == 1 && (joinFd < 0 || reading.front()->packetInterface->captureDescriptor() < 0)) {
            readFrom(*reading.front(), wait);
            return;
        }
        // Several captures: one wait on all of them, then a read of each that has a frame.
        std::vector<pollfd> fds;
        for (WalkCapture* c : reading) fds.push_back({c->packetInterface->captureDescriptor(), POLLIN, 0});
        const bool allKnown = std::all_of(fds.begin(), fds.end(), [](const pollfd& p) { return p.fd >= 0; });
        if (allKnown && wait > 0) {
            if (!stop) pollAlso(std::move(fds), joinFd, wait);
            else ::poll(fds.data(), fds.size(), static_cast<int>(std::min<std::uint32_t>(wait, 1u << 30)));
        }
        for (WalkCapture* c : reading) readFrom(*c, 0);
    }

    // Waits on fds, the stop and the source's descriptor (when it has one) for up to waitMs.
    void pollAlso(std::vector<pollfd> fds, int joinFd, std::uint32_t waitMs) {
        if (sinks_.stopDescriptor() >= 0) fds.push_back({sinks_.stopDescriptor(), POLLIN, 0});
        if (joinFd >= 0) fds.push_back({joinFd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), static_cast<int>(std::min<std::uint32_t>(waitMs, 1u << 30)));
    }

    void readFrom(WalkCapture& capture, std::uint32_t waitMs) {
        net::InetAddress from;
        bool delivered = false;
        bool failed = false;
        try {
            delivered = capture.packetInterface->read(*buffer_, from, waitMs);
        } catch (const packet::PacketException&) {
            failed = true;
        }
        for (const auto& w : walks_)
            if (&w->capture() == &capture) w->readMade(failed);
        if (!delivered) return;
        const auto identity = answerIdentity(buffer_->bytes());
        if (!identity) return;
        // The probes that carry this identity; the first that the frame answers takes it.
        std::vector<ProbeSlot*> candidates;
        auto [first, last] = capture.waiting.equal_range(*identity);
        for (auto it = first; it != last; ++it) candidates.push_back(it->second);
        for (ProbeSlot* slot : candidates)
            if (slot->walk->offer(*slot, *buffer_, from)) break;
    }

    std::vector<WalkPlan> plans_;  // in the order they came
    PlanSource* source_;           // null: the plans are fixed
    std::size_t next_ = 0;         // the next plan to start
    ServerTestSinks& sinks_;
    std::size_t atOnce_;
    WalkCaptures& captures_;
    QuickPace pace_;
    std::unique_ptr<SpreadProbes> spread_;  // set: the plans' probes go out in its order
    std::unique_ptr<BudgetTurns> turns_;    // set: their routers' budgets are measured first
    bool budgetsHanded_ = false;            // to the spread, once every walk has measured
    std::vector<std::unique_ptr<DestinationWalk>> walks_;  // in the order they began
    std::vector<DestinationWalk*> walkOf_;                 // by plan, while under way
    std::unique_ptr<ReceiveBuffer> buffer_ = std::make_unique<ReceiveBuffer>();
};

}  // namespace

void walkPlans(const std::vector<WalkPlan>& plans, ServerTestSinks& sinks, std::size_t atOnce,
               WalkCaptures& captures, const ResponderBudgets& budgets) {
    Scheduler scheduler(plans, nullptr, sinks, atOnce, captures);
    scheduler.paceResponders(budgets);
    scheduler.run();
}

void walkJoinedPlans(PlanSource& source, ServerTestSinks& sinks, std::size_t atOnce, WalkCaptures& captures) {
    Scheduler({}, &source, sinks, atOnce, captures).run();
}
