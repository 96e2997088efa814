// The multipath walk: rounds of probes in many flows, as MultipathPlan asks
// for them; each probe reported with its TTL and flow (probeFlow) before the
// report of its answer, so a front end can draw every interface and link.
#include "trace/DestinationWalk.h"

#include "packet/PacketException.h"
#include "trace/FastProbes.h"

void DestinationWalk::startMultipath() {
    plan_ = std::make_unique<MultipathPlan>(request_.multipathConfidence, request_.firstTtl,
                                            request_.firstTtl + request_.hopCount - 1);
    flows_.clear();
    flowPorts_.clear();
    round_.clear();
    roundSlots_.clear();
    startedTtl_ = 0;
    step_ = Step::SendProbe;
}

void DestinationWalk::sendMultipath(bool stop) {
    round_ = stop || state_.captureFailed ? std::vector<MultipathPlan::Probe>{} : plan_->nextRound(FastProbes::kWindow);
    if (startedTtl_ != 0 && (round_.empty() || plan_->ttl() != startedTtl_)) {
        const net::InetAddress local = capture_.packetInterface->localAddress();
        output_.hopFinished(!firstAnswer_.sameAddress(local) ? firstAnswer_ : net::InetAddress());
    }
    if (round_.empty()) {
        state_.portDone = true;
        step_ = Step::Finish;
        return;
    }
    if (plan_->ttl() != startedTtl_) {
        startedTtl_ = plan_->ttl();
        output_.hopStarted(startedTtl_);
        probeIndex_ = 0;
        firstAnswer_ = net::InetAddress();
    }
    while (flows_.size() < plan_->flowCount()) {
        // Over IPv4 the port alone makes the flow: no two flows share one
        // while the source ports last (a few tries, then a shared one will do).
        ProbeFlow flow = drawProbeFlow();
        for (int tries = 0; tries < 64 && !flowPorts_.insert(flow.sourcePort).second; ++tries) flow = drawProbeFlow();
        flows_.push_back(flow);
    }
    roundSlots_.assign(round_.size(), ProbeSlot{});
    // What waits in the capture cannot answer these probes, unless another walk's are in flight.
    if (capture_.inFlight == 0) capture_.packetInterface->discardWaiting();
    const net::InetAddress source = capture_.packetInterface->localAddress();
    for (std::size_t i = 0; i < round_.size(); ++i) {
        ProbeSlot& p = roundSlots_[i];
        p.walk = this;
        p.ttl = round_[i].ttl;
        buildFlowProbePacket(p.packet, destination_, source, p.ttl, flows_[round_[i].flow]);
        p.timer = MillisecondTimer(request_.timeoutMs);
        p.sentUs = realtimeMicroseconds();
        p.sent = true;
        try {
            capture_.packetInterface->send(p.packet.data(), static_cast<std::uint32_t>(p.packet.size()));
        } catch (const packet::PacketException&) {
            // This probe and those after it never leave.
            for (std::size_t j = i; j < roundSlots_.size(); ++j) {
                roundSlots_[j].done = true;
                roundSlots_[j].outcome = ProbeOutcome::SendFailed;
            }
            break;
        }
        enlist(capture_, p);
    }
    step_ = Step::Waiting;
}

bool DestinationWalk::answerMultipath(ProbeSlot& slot, ProbeOutcome outcome, const ReceiveBuffer& frame,
                                      const net::InetAddress& from) {
    slot.rttMs = slot.timer.elapsed();
    // A reply after the probe's deadline is too late to count.
    slot.outcome = slot.timer.expired() ? ProbeOutcome::TimedOut : outcome;
    if (slot.outcome == ProbeOutcome::TimedOut) return true;
    slot.from = from;
    if (frame.arrivalUs() > 0 && frame.arrivalUs() >= slot.sentUs) slot.rttUs = frame.arrivalUs() - slot.sentUs;
    if (outcome == ProbeOutcome::SynAck) sendResetFor(*capture_.packetInterface, slot.packet);
    else icmpTypeAndCode(frame.bytes(), slot.icmp);
    return true;
}

std::uint32_t DestinationWalk::multipathWait() const {
    std::uint32_t wait = kNoWait;
    for (const ProbeSlot& p : roundSlots_)
        if (!p.done) wait = std::min(wait, p.timer.remaining());
    return wait == kNoWait ? 0 : wait;
}

bool DestinationWalk::waitMultipath(bool stop) {
    for (ProbeSlot& p : roundSlots_) {
        if (p.done || !p.timer.expired()) continue;
        p.done = true;
        p.outcome = ProbeOutcome::TimedOut;
        p.rttMs = p.timer.elapsed();
        retire(capture_, p);
    }
    if (stop) {
        // Stopped: what has not come in is not reported, and no round follows.
        for (ProbeSlot& p : roundSlots_) {
            if (!p.done) p.outcome = ProbeOutcome::NoReply;
            p.done = true;
            retire(capture_, p);
        }
    } else {
        for (const ProbeSlot& p : roundSlots_)
            if (!p.done) return false;
    }
    reportRound();
    step_ = Step::SendProbe;
    return true;
}

void DestinationWalk::reportRound() {
    for (std::size_t i = 0; i < roundSlots_.size(); ++i) {
        const ProbeSlot& p = roundSlots_[i];
        if (p.outcome == ProbeOutcome::NoReply) continue;
        const ProbeFlow flow = flowOf(p.packet);
        WalkProbeState probeState;
        probeState.replyAddress = p.from;
        probeState.rttMs = p.rttMs;
        probeState.rttUs = p.rttUs;
        output_.probeFlow(p.ttl, flow.sourcePort, flow.flowLabel);
        if (!reportProbeOutcome(p.outcome, probeIndex_++, p.icmp, request_, output_, problem_.capture, probeState)) {
            state_.captureFailed = true;
            state_.captureReason = probeState.captureReason;
            return;
        }
        const bool answered = p.outcome != ProbeOutcome::TimedOut;
        const bool terminal = p.outcome == ProbeOutcome::SynAck || p.outcome == ProbeOutcome::Reset ||
                              p.outcome == ProbeOutcome::Unreachable || p.outcome == ProbeOutcome::Redirect;
        if (answered && p.ttl == startedTtl_ && firstAnswer_.isEmpty()) firstAnswer_ = p.from;
        plan_->answered(round_[i], answered ? p.from.toString() : std::string(), terminal);
    }
}
