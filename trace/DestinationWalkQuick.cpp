// A quick test's tries of a port: one SYN, tried again on silence, each
// leaving within the run's send budget (QuickPace); an answer is final.
#include "trace/DestinationWalk.h"

#include <algorithm>

// A quick test: each try leaves within the send budget; the next leaves
// when the time-out learnt so far passes without an answer; an answer to
// any try within its whole wait ends the test (reported at the latest
// try); the last try too waits only the learnt time-out, as nmap's does, and
// while it waits an answer to an earlier try still counts.
void DestinationWalk::sendQuick() {
    if (k_ >= probesThisHop() || state_.hopDone) {
        step_ = Step::EndHop;
        return;
    }
    if (!pace_.ready()) {
        step_ = Step::Throttled;
        return;
    }
    pace_.take();
    state_.rttUs = -1;
    icmp_ = ProbeProblem{};
    readSinceSend_ = false;
    sendLone(quickSlots_[k_]);
}

bool DestinationWalk::answerQuick(ProbeSlot& slot, ProbeOutcome outcome, const ReceiveBuffer& frame, const net::InetAddress& from) {
    // After its whole wait, or after another try's answer, an answer changes nothing.
    if (slot.timer.expired() || quickAnswer_) return true;
    slot.outcome = outcome;
    slot.rttMs = slot.timer.elapsed();
    slot.from = from;
    if (frame.arrivalUs() > 0 && frame.arrivalUs() >= slot.sentUs) slot.rttUs = frame.arrivalUs() - slot.sentUs;
    icmpTypeAndCode(frame.bytes(), slot.icmp);
    if (outcome == ProbeOutcome::SynAck) sendResetFor(*capture_.packetInterface, slot.packet);
    pace_.learn(slot.rttUs >= 0 ? slot.rttUs / 1000.0 : slot.rttMs);
    quickAnswer_ = &slot;
    return true;
}

// How long the current try still waits before the next leaves (or the test ends).
std::uint32_t DestinationWalk::quickRemaining() const {
    const std::uint32_t learnt = pace_.timeoutMs(request_.timeoutMs);
    const std::uint32_t elapsed = quickSlots_[k_].timer.elapsed();
    return elapsed < learnt ? learnt - elapsed : 0;
}

bool DestinationWalk::waitQuick(bool stop) {
    const ProbeSlot& current = quickSlots_[k_];
    if (quickAnswer_) {
        const ProbeSlot& a = *quickAnswer_;
        outcome_ = a.outcome;
        state_.replyAddress = a.from;
        state_.rttMs = a.rttMs;
        state_.rttUs = a.rttUs;
        icmp_.icmpType = a.icmp.icmpType;
        icmp_.icmpCode = a.icmp.icmpCode;
    } else if (readFailed_) {
        outcome_ = ProbeOutcome::ReadFailed;
        state_.rttMs = current.timer.elapsed();
    } else if (!readSinceSend_) {
        return false;
    } else if (stop) {
        outcome_ = ProbeOutcome::NoReply;
    } else if (quickRemaining() > 0) {
        return false;
    } else {
        outcome_ = ProbeOutcome::TimedOut;
        state_.rttMs = current.timer.elapsed();
    }
    step_ = Step::Report;
    return true;
}
