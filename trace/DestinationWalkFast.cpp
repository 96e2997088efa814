// The fast walk: a window of a port's probes in flight at once, every TTL's,
// each reported in hop order as the wanted probe's result comes in.
#include "trace/DestinationWalk.h"

#include "packet/PacketException.h"
#include "trace/FastProbes.h"

// The fast walk's probes of this port: every TTL's, in hop order.
void DestinationWalk::startFast() {
    retireAll();
    probes_.assign(static_cast<std::size_t>(request_.hopCount) * request_.probesPerHop, ProbeSlot{});
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        probes_[i].walk = this;
        probes_[i].ttl = request_.firstTtl + static_cast<std::uint32_t>(i / request_.probesPerHop);
    }
    nextToSend_ = 0;
    fastFailed_ = false;
    resolvedTtl_ = request_.firstTtl - 1;
    destinationTtl_ = kNoWait;
    // What came in before the first send cannot answer any of them.
    if (capture_.inFlight == 0) capture_.packetInterface->discardWaiting();
}

void DestinationWalk::fillWindow() {
    if (spread_) return;  // the scheduler sends
    while (nextToSend_ < probes_.size() && inWindowNow() < FastProbes::kWindow && !fastFailed_)
        sendSlot(probes_[nextToSend_++]);
}

void DestinationWalk::sendSlot(ProbeSlot& p) {
    buildProbe(p.packet, p.ttl);
    p.timer = MillisecondTimer(request_.timeoutMs);
    p.sentUs = realtimeMicroseconds();
    p.sent = true;
    try {
        capture_.packetInterface->send(p.packet.data(), static_cast<std::uint32_t>(p.packet.size()));
    } catch (const packet::PacketException&) {
        p.done = true;
        p.outcome = ProbeOutcome::SendFailed;
        fastFailed_ = true;
        if (spread_) failUnsent(ProbeOutcome::SendFailed);
        return;
    }
    enlist(capture_, p);
}

std::size_t DestinationWalk::inWindowNow() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < nextToSend_; ++i) n += probes_[i].done ? 0 : 1;
    return n;
}

void DestinationWalk::expire() {
    for (std::size_t i = 0; i < nextToSend_; ++i) {
        ProbeSlot& p = probes_[i];
        if (!p.sent || p.done || !p.timer.expired()) continue;
        p.done = true;
        p.outcome = ProbeOutcome::TimedOut;
        p.rttMs = p.timer.elapsed();
        retire(capture_, p);
        noteResult(p);
    }
}

std::uint32_t DestinationWalk::fastWait() const {
    std::uint32_t wait = request_.timeoutMs;
    for (std::size_t i = 0; i < nextToSend_; ++i)
        if (probes_[i].sent && !probes_[i].done) wait = std::min(wait, probes_[i].timer.remaining());
    return wait;
}

ProbeSlot& DestinationWalk::wanted() { return probes_[static_cast<std::size_t>(hop_) * request_.probesPerHop + k_]; }

void DestinationWalk::sendFast(bool stop) {
    if (k_ >= request_.probesPerHop || state_.hopDone) {
        step_ = Step::EndHop;
        return;
    }
    step_ = Step::Waiting;
    fillWindow();
    takeFast(stop);
}

// After a read or a wait: true when the wanted probe's result is taken.
// The window is refilled only while the wanted probe waits: once it has its
// answer the walk may be over (the destination answered).
bool DestinationWalk::waitFast(bool stop) {
    expire();
    if (!wanted().done) fillWindow();
    return takeFast(stop);
}

bool DestinationWalk::takeFast(bool stop) {
    const ProbeSlot& p = wanted();
    icmp_ = ProbeProblem{};
    state_.rttUs = -1;
    state_.marks = AnswerMarks{};
    if (!p.done) {
        if (!stop) return false;
        outcome_ = ProbeOutcome::NoReply;
        step_ = Step::Report;
        return true;
    }
    outcome_ = p.outcome;
    if (p.outcome != ProbeOutcome::SendFailed) state_.rttMs = p.rttMs;
    state_.rttUs = p.rttUs;
    state_.marks = p.marks;
    icmp_.icmpType = p.icmp.icmpType;
    icmp_.icmpCode = p.icmp.icmpCode;
    if (p.outcome != ProbeOutcome::TimedOut && p.outcome != ProbeOutcome::SendFailed &&
        p.outcome != ProbeOutcome::ReadFailed)
        state_.replyAddress = p.from;
    step_ = Step::Report;
    return true;
}
