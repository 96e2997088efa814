#include "trace/DestinationWalk.h"

#include <utility>

#include "packet/PacketException.h"

namespace {

// Every paced probe lasts at least this long, so probes stay 50 ms apart even
// when the answer is immediate.
constexpr std::uint32_t kProbeFloorMs = 50;
// A paced probe answered faster than this is followed by a pause, so a fast
// path sees about two probes a second; a timed-out probe is followed by none.
constexpr std::uint32_t kPauseBelowMs = 500;
constexpr std::uint32_t kPauseStepMs = 50;
constexpr std::uint32_t kPauseSteps = 10;

}  // namespace

DestinationWalk::DestinationWalk(std::size_t index, const WalkPlan& plan, ITraceOutput& output, WalkCapture& capture,
                                 WalkOpenProblem problem, QuickPace& pace)
    : index_(index),
      request_(*plan.request),
      output_(output),
      destination_(plan.destination),
      port_(plan.firstPort),
      lastPort_(plan.lastPort),
      capture_(capture),
      problem_(std::move(problem)),
      fast_(request_.fastTrace && problem_.silentNeighbour.empty() && problem_.noRoute.empty()),
      quick_(request_.quickTest && !fast_),
      multipath_(request_.multipathConfidence != 0 && !fast_ && !quick_),
      pace_(pace) {}

std::uint32_t DestinationWalk::wakeInMs(bool stop) const {
    switch (step_) {
        case Step::Waiting:
            if (fast_) return fastWait();
            if (quick_) return quickAnswer_ || readFailed_ ? 0 : quickRemaining();
            if (multipath_) return multipathWait();
            return paced_.done ? 0 : paced_.timer.remaining();
        case Step::Floor: return floor_.remaining();
        case Step::Pause: return stop ? 0 : pauseStep_.remaining();
        case Step::Throttled: return stop ? 0 : pace_.msUntilReady();
        case Step::Budget: {
            if (stop) return 0;
            // Another walk's measuring wakes the scheduler; its end hands this walk the turn.
            if (turns_ && !turns_->mayMeasure(index_)) return kNoWait;
            const std::int64_t left = budgetDueUs_ - realtimeMicroseconds();
            return left <= 0 ? 0 : static_cast<std::uint32_t>((left + 999) / 1000);
        }
        case Step::Done: return kNoWait;
        default: return 0;
    }
}

void DestinationWalk::readMade(bool failed) {
    if (step_ == Step::Budget) {
        // The capture is gone: the trace that follows says so.
        if (failed) endBudget();
        return;
    }
    if (step_ != Step::Waiting) return;
    if (quick_) {
        readSinceSend_ = true;
        if (failed) {
            readFailed_ = true;
            for (ProbeSlot& p : quickSlots_) retire(capture_, p);
        }
        return;
    }
    if (multipath_) {
        if (!failed) return;
        for (ProbeSlot& p : roundSlots_) {
            if (p.done) continue;
            p.done = true;
            p.outcome = ProbeOutcome::ReadFailed;
            retire(capture_, p);
        }
        return;
    }
    if (!fast_) {
        readSinceSend_ = true;
        if (failed && !paced_.done) {
            paced_.done = readFailed_ = true;
            retire(capture_, paced_);
        }
        return;
    }
    if (!failed) return;
    // The capture is gone: every probe still waiting has lost its answer with it.
    for (ProbeSlot& p : probes_) {
        if (!p.sent || p.done) continue;
        p.done = true;
        p.outcome = ProbeOutcome::ReadFailed;
        retire(capture_, p);
    }
    fastFailed_ = true;
    if (spread_) failUnsent(ProbeOutcome::ReadFailed);
}

bool DestinationWalk::offer(ProbeSlot& slot, const ReceiveBuffer& frame, const net::InetAddress& from) {
    if (slot.done) return false;
    const ProbeOutcome outcome = classifyReply(slot.packet, frame);
    if (outcome == ProbeOutcome::NoReply) return false;
    retire(capture_, slot);
    slot.done = true;
    if (isBudgetSlot(slot)) return answerBudget(slot, outcome, frame, from);
    if (quick_) return answerQuick(slot, outcome, frame, from);
    if (multipath_) return answerMultipath(slot, outcome, frame, from);
    if (!fast_) {
        // The hop's answerer is known from here on, even when the deadline passed first.
        slot.outcome = outcome;
        state_.replyAddress = from;
        if (frame.arrivalUs() > 0 && frame.arrivalUs() >= slot.sentUs) state_.rttUs = frame.arrivalUs() - slot.sentUs;
        icmpTypeAndCode(frame.bytes(), icmp_);
        if (request_.middleboxes) state_.marks = readAnswerMarks(slot.packet, frame.bytes());
        if (outcome == ProbeOutcome::SynAck) sendResetFor(*capture_.packetInterface, slot.packet);
        return true;
    }
    // A reply classified after the probe's deadline is too late to count.
    slot.rttMs = slot.timer.elapsed();
    slot.outcome = slot.timer.expired() ? ProbeOutcome::TimedOut : outcome;
    noteResult(slot);
    if (slot.outcome == ProbeOutcome::TimedOut) return true;
    slot.from = from;
    if (request_.middleboxes) slot.marks = readAnswerMarks(slot.packet, frame.bytes());
    if (spreadOrder_ && spreadOrder_->hasResponderBudgets()) spreadOrder_->responderAt(slot.ttl, from.toString());
    if (frame.arrivalUs() > 0 && frame.arrivalUs() >= slot.sentUs) slot.rttUs = frame.arrivalUs() - slot.sentUs;
    if (outcome == ProbeOutcome::SynAck) sendResetFor(*capture_.packetInterface, slot.packet);
    else icmpTypeAndCode(frame.bytes(), slot.icmp);
    return true;
}

void DestinationWalk::advance(bool stop) {
    for (;;) {
        switch (step_) {
            case Step::Start: start(); break;
            case Step::NextPort:
                if (stop || port_ >= lastPort_) {
                    step_ = Step::Done;
                    break;
                }
                ++port_;
                step_ = Step::Start;
                break;
            case Step::Budget:
                if (!stepBudget(stop)) return;
                break;
            case Step::BeginHop: beginHop(stop); break;
            case Step::SendProbe:
                if (fast_) sendFast(stop);
                else if (multipath_) sendMultipath(stop);
                else if (quick_) sendQuick();
                else sendPaced();
                break;
            case Step::Waiting:
                if (fast_) {
                    if (!waitFast(stop)) return;
                    break;
                }
                if (quick_) {
                    if (!waitQuick(stop)) return;
                    break;
                }
                if (multipath_) {
                    if (!waitMultipath(stop)) return;
                    break;
                }
                if (!paced_.done && !(readSinceSend_ && (stop || paced_.timer.expired()))) return;
                endWait();
                break;
            case Step::Floor:
                if (!floor_.expired()) return;
                step_ = Step::Report;
                break;
            case Step::Report: reportProbe(stop); break;
            case Step::Pause:
                if (!stop && pausing_ && !pauseStep_.expired()) return;
                if (stop || pauseSteps_ == kPauseSteps) {
                    nextProbe();
                    break;
                }
                pauseStep_ = MillisecondTimer(kPauseStepMs);
                pausing_ = true;
                ++pauseSteps_;
                return;
            case Step::Throttled:
                if (stop) {
                    // Stopped before the probe left: nothing to report for it.
                    state_.portDone = true;
                    step_ = Step::EndHop;
                    break;
                }
                if (!pace_.ready()) return;
                step_ = Step::SendProbe;
                break;
            case Step::EndHop: endHop(); break;
            case Step::Finish: finish(); break;
            case Step::Done: return;
        }
    }
}

void DestinationWalk::start() {
    destination_.setPort(static_cast<std::uint16_t>(port_));
    state_ = WalkProbeState{};
    hop_ = 0;
    retireAll();
    quickAnswer_ = nullptr;
    readFailed_ = false;
    flow_.reset();
    if (request_.keepOneFlow) flow_ = runProbeFlow();
    output_.traceStarted(destination_, request_.startFlag, request_.hopCount, 0);
    if (problem_.silentNeighbour.empty() && problem_.noRoute.empty()) {
        if (fast_) startFast();
        step_ = Step::BeginHop;
        if (multipath_) startMultipath();
        else if (request_.rateLimits && !budgetMeasured_) startBudget();
        return;
    }
    // Nothing can be sent (a silent neighbour, no route): the walk says why
    // and ends; that is the answer, not a capture failure.
    const std::string& why = problem_.noRoute.empty() ? problem_.silentNeighbour : problem_.noRoute;
    output_.hopStarted(request_.firstTtl);
    output_.hopProblem(net::InetAddress(), problem_.noRoute.empty() ? why : std::string(kNoRouteText),
                       ProbeProblem{-1, -1, why});
    output_.traceFinished(destination_);
    step_ = Step::NextPort;
}

void DestinationWalk::beginHop(bool stop) {
    if (hop_ >= request_.hopCount || stop) {
        step_ = Step::Finish;
        return;
    }
    ttl_ = request_.firstTtl + hop_;
    output_.hopStarted(ttl_);
    state_.replyAddress = net::InetAddress();
    state_.hopDone = false;
    k_ = 0;
    step_ = Step::SendProbe;
}

void DestinationWalk::sendPaced() {
    if (k_ >= probesThisHop() || state_.hopDone) {
        step_ = Step::EndHop;
        return;
    }

    state_.rttUs = -1;
    state_.marks = AnswerMarks{};
    icmp_ = ProbeProblem{};
    readFailed_ = readSinceSend_ = false;
    sendLone(paced_);
}

void DestinationWalk::sendLone(ProbeSlot& p) {
    p = ProbeSlot{};
    p.walk = this;
    IRawPacketInterface& packetInterface = *capture_.packetInterface;
    buildProbe(p.packet, ttl_);
    // What waits in the capture cannot answer this probe; with another walk's
    // probe in flight it may answer that one, so it stays.
    if (capture_.inFlight == 0) packetInterface.discardWaiting();
    p.timer = MillisecondTimer(request_.timeoutMs);
    // On the clock of the capture's time stamps, taken as late as the send allows.
    p.sentUs = realtimeMicroseconds();
    try {
        packetInterface.send(p.packet.data(), static_cast<std::uint32_t>(p.packet.size()));
    } catch (const packet::PacketException&) {
        outcome_ = ProbeOutcome::SendFailed;
        step_ = Step::Report;
        return;
    }
    p.sent = true;
    enlist(capture_, p);
    step_ = Step::Waiting;
}

void DestinationWalk::buildProbe(ProbePacket& packet, std::uint32_t ttl) {
    const net::InetAddress source = capture_.packetInterface->localAddress();
    if (flow_) buildFlowProbePacket(packet, destination_, source, ttl, *flow_, probeShape());
    else buildProbePacket(packet, destination_, source, ttl, false, probeShape());
}

void DestinationWalk::endWait() {
    retire(capture_, paced_);
    outcome_ = paced_.outcome;
    state_.rttMs = paced_.timer.elapsed();
    if (state_.rttMs < kProbeFloorMs) {
        floor_ = MillisecondTimer(kProbeFloorMs);
        step_ = Step::Floor;
    } else {
        step_ = Step::Report;
    }
}

void DestinationWalk::reportProbe(bool stop) {
    ProbeOutcome outcome = outcome_;
    if (!fast_ && !quick_ && outcome != ProbeOutcome::SendFailed) {
        // A reply classified after the deadline is too late to count.
        if (readFailed_) outcome = ProbeOutcome::ReadFailed;
        else if (paced_.timer.expired()) outcome = ProbeOutcome::TimedOut;
    }
    if (!reportProbeOutcome(outcome, k_, icmp_, request_, output_, problem_.capture, state_)) {
        step_ = Step::EndHop;
        return;
    }
    if (stop) {
        state_.portDone = true;
        step_ = Step::EndHop;
        return;
    }
    // A quick test's answer is final; only silence is tried again, at once.
    if (quick_) {
        if (outcome != ProbeOutcome::TimedOut) state_.hopDone = true;
        nextProbe();
        return;
    }
    // A probe that timed out has waited long enough: the next one follows at once.
    if (!fast_ && !request_.noPause && outcome != ProbeOutcome::TimedOut && state_.rttMs < kPauseBelowMs &&
        !state_.hopDone) {
        pauseSteps_ = 0;
        pausing_ = false;
        step_ = Step::Pause;
        return;
    }
    nextProbe();
}

void DestinationWalk::nextProbe() {
    ++k_;
    step_ = Step::SendProbe;
}

std::uint32_t DestinationWalk::probesThisHop() const {
    return quick_ ? std::min(request_.probesPerHop, kQuickTries) : request_.probesPerHop;
}

void DestinationWalk::endHop() {
    if (state_.portDone) {
        step_ = Step::Finish;
        return;
    }
    // A hop that only the local host answered (or nobody) is reported as unanswered.
    const net::InetAddress local = capture_.packetInterface->localAddress();
    output_.hopFinished(!state_.replyAddress.sameAddress(local) ? state_.replyAddress : net::InetAddress());
    ++hop_;
    step_ = Step::BeginHop;
}

void DestinationWalk::finish() {
    retireAll();
    step_ = Step::NextPort;
    // A capture that cannot send ends the port without traceFinished, and
    // its reason goes to the user, who acknowledges it (or stops the run).
    if (!state_.captureFailed)
        output_.traceFinished(destination_);
    else
        output_.userMessage(state_.captureReason);
}

// Probes still in flight when the port's walk ends are no longer awaited.
void DestinationWalk::retireAll() {
    retire(capture_, paced_);
    for (ProbeSlot& p : probes_) retire(capture_, p);
    for (ProbeSlot& p : quickSlots_) retire(capture_, p);
    for (ProbeSlot& p : roundSlots_) retire(capture_, p);
    for (ProbeSlot& p : budgetSlots_) retire(capture_, p);
}
