// The walk of one destination over its ports, as a state machine the
// scheduler (trace/ProbeWalk.cpp) advances after every read and at every
// deadline. Its probes go paced (DestinationWalk.cpp), fast
// (DestinationWalkFast.cpp) or as a quick test's tries (DestinationWalkQuick.cpp);
// a rate-limits run first measures each hop's ICMP budget (DestinationWalkBudget.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/MillisecondTimer.h"
#include "trace/MultipathPlan.h"
#include <optional>
#include <vector>

#include "base/MillisecondTimer.h"
#include "trace/BudgetTurns.h"
#include "trace/IcmpBudget.h"
#include "trace/ProbeReport.h"
#include "trace/ProbeSlot.h"
#include "trace/ProbeWalk.h"
#include "trace/QuickPace.h"
#include "trace/SpreadProbes.h"

// A wake-up that never comes: the walk waits for nothing of its own.
constexpr std::uint32_t kNoWait = std::numeric_limits<std::uint32_t>::max();

class DestinationWalk {
public:
    DestinationWalk(std::size_t index, const WalkPlan& plan, ITraceOutput& output, WalkCapture& capture,
                    WalkOpenProblem problem, QuickPace& pace);
    ~DestinationWalk() { retireAll(); }
    DestinationWalk(const DestinationWalk&) = delete;
    DestinationWalk& operator=(const DestinationWalk&) = delete;

    std::size_t index() const { return index_; }
    WalkCapture& capture() const { return capture_; }
    bool done() const { return step_ == Step::Done; }

    // How long the walk can wait for a frame before it must advance on its own.
    std::uint32_t wakeInMs(bool stop) const;
    // A read was made on this walk's capture (the stop and the deadline of a
    // paced probe are tested only after one, as a lone probe does).
    void readMade(bool failed);
    // The frame answers slot (found by its identity) unless classifyReply says otherwise.
    bool offer(ProbeSlot& slot, const ReceiveBuffer& frame, const net::InetAddress& from);
    // Goes as far as the walk can without waiting.
    void advance(bool stop);

    // Spread (DestinationWalkSpread.cpp): the scheduler sends a fast walk's
    // probes in its order (SpreadProbes), not the walk's window; set before
    // the first advance. turns: the spread's measuring of budgets, when its
    // traces measure them (one walk at a time, before any trace probe).
    void spreadOut(SpreadProbes& order, BudgetTurns* turns = nullptr) {
        spread_ = true;
        spreadOrder_ = &order;
        turns_ = turns;
    }
    // What the walk makes of its probe index at ttl now.
    SpreadProbes::Want spreadWants(std::uint32_t ttl, std::uint32_t index) const;
    void sendSpread(std::uint32_t ttl, std::uint32_t index);

private:
    enum class Step {
        Start, Budget, BeginHop, SendProbe, Throttled, Waiting, Floor, Report, Pause, EndHop, Finish, NextPort, Done
    };

    void start();
    void beginHop(bool stop);
    void sendPaced();
    // Sends a paced or quick probe at this hop's TTL into p and waits for it;
    // a send that fails reports the probe at once.
    void sendLone(ProbeSlot& p);
    void endWait();
    void reportProbe(bool stop);
    void nextProbe();
    std::uint32_t probesThisHop() const;
    ProbeShape probeShape() const { return request_.middleboxes ? ProbeShape::ClientSyn : ProbeShape::Bare; }
    void endHop();
    void finish();
    void retireAll();

    void startFast();
    void fillWindow();
    std::size_t inWindowNow() const;
    void expire();
    std::uint32_t fastWait() const;
    ProbeSlot& wanted();
    void sendFast(bool stop);
    bool waitFast(bool stop);
    bool takeFast(bool stop);
    void sendSlot(ProbeSlot& p);
    void noteResult(const ProbeSlot& p);
    void failUnsent(ProbeOutcome outcome);

    // The probe of this walk at ttl: in the trace's one flow when it keeps one.
    void buildProbe(ProbePacket& packet, std::uint32_t ttl);

    // Multipath (DestinationWalkMultipath.cpp): rounds of probes in many flows.
    void startMultipath();
    void sendMultipath(bool stop);
    bool waitMultipath(bool stop);
    bool answerMultipath(ProbeSlot& slot, ProbeOutcome outcome, const ReceiveBuffer& frame, const net::InetAddress& from);
    std::uint32_t multipathWait() const;
    void reportRound();
    void startBudget();
    bool stepBudget(bool stop);
    void sendBudget();
    bool answerBudget(ProbeSlot& slot, ProbeOutcome outcome, const ReceiveBuffer& frame, const net::InetAddress& from);
    bool isBudgetSlot(const ProbeSlot& slot) const {
        return !budgetSlots_.empty() && &slot >= budgetSlots_.data() && &slot < budgetSlots_.data() + budgetSlots_.size();
    }
    void endBudgetHop();
    void endBudget();

    void sendQuick();
    bool answerQuick(ProbeSlot& slot, ProbeOutcome outcome, const ReceiveBuffer& frame, const net::InetAddress& from);
    std::uint32_t quickRemaining() const;
    bool waitQuick(bool stop);

    std::size_t index_;
    const TraceRequest& request_;
    ITraceOutput& output_;
    net::InetAddress destination_;
    std::uint32_t port_;
    std::uint32_t lastPort_;
    WalkCapture& capture_;
    WalkOpenProblem problem_;
    const bool fast_;
    const bool quick_;  // a quick port test: no floor, no pause, the answer final
    const bool multipath_;  // every path: probes in many flows, node control
    QuickPace& pace_;
    Step step_ = Step::Start;
    WalkProbeState state_;
    std::uint32_t hop_ = 0;
    std::uint32_t ttl_ = 0;
    std::uint32_t k_ = 0;
    ProbeOutcome outcome_ = ProbeOutcome::NoReply;  // of the probe being reported
    ProbeProblem icmp_;                             // type and code of the ICMP message that answered it
    // Paced: the one probe in flight.
    ProbeSlot paced_;
    std::optional<ProbeFlow> flow_;  // the port's one flow, when the trace keeps one
    MillisecondTimer floor_{0};
    MillisecondTimer pauseStep_{0};
    std::uint32_t pauseSteps_ = 0;
    bool pausing_ = false;
    bool readFailed_ = false;
    bool readSinceSend_ = false;  // one read at least since the send, as a lone probe makes
    // Multipath: the plan, its flows (by the plan's numbers), the round out.
    std::unique_ptr<MultipathPlan> plan_;
    std::vector<ProbeFlow> flows_;
    std::unordered_set<std::uint16_t> flowPorts_;  // the source ports flows_ have taken
    std::vector<MultipathPlan::Probe> round_;
    std::vector<ProbeSlot> roundSlots_;
    std::uint32_t startedTtl_ = 0;  // the hop last started (0: none yet)
    std::uint32_t probeIndex_ = 0;
    net::InetAddress firstAnswer_;  // of the hop last started
    // Quick: its tries, and the one whose answer ends the test.
    std::array<ProbeSlot, kQuickTries> quickSlots_{};
    const ProbeSlot* quickAnswer_ = nullptr;
    // Fast: the port's probes, index (ttl - firstTtl) * probesPerHop + k.
    std::vector<ProbeSlot> probes_;
    std::size_t nextToSend_ = 0;
    bool fastFailed_ = false;  // a send or read failed: no further probe leaves
    // Spread: the scheduler sends; the highest TTL with a result, and the
    // lowest the destination answered (nothing beyond it leaves).
    bool spread_ = false;
    SpreadProbes* spreadOrder_ = nullptr;  // told who answers each TTL, to pace it by a known budget
    std::uint32_t resolvedTtl_ = 0;
    std::uint32_t destinationTtl_ = kNoWait;
    // Budget: the hop being measured, its probes (by the probing's index), who answered.
    std::optional<IcmpBudgetProbing> probing_;
    std::vector<ProbeSlot> budgetSlots_;
    std::uint32_t budgetTtl_ = 0;
    net::InetAddress budgetRouter_;
    bool budgetReachedDestination_ = false;
    std::int64_t budgetDueUs_ = 0;  // when the probing is to be asked again
    bool budgetMeasured_ = false;   // once per walk, before its first port's trace
    BudgetTurns* turns_ = nullptr;  // spread: whose turn it is to measure, and what was
    std::optional<IcmpBudget> reused_;  // the hop's router was measured by an earlier walk
};
