// A rate-limits run: before the trace, each hop's router is sent the ICMP
// budget's probing (IcmpBudgetProbing) at that hop's TTL, one hop after
// another, and its budget reported; the measuring ends at the hop where the
// destination itself answers (its SYN/ACKs and resets, which no ICMP limit
// holds back, tell the loss of the whole path), at the last hop, or on a stop.
// Walks of a spread measure in turns (BudgetTurns): a walk waits for its
// turn, and a hop whose first answer comes from a router measured already
// ends there with that router's budget.
#include "trace/DestinationWalk.h"

#include "packet/PacketException.h"

namespace {

double nowMs() { return static_cast<double>(realtimeMicroseconds()) / 1000.0; }

}  // namespace

void DestinationWalk::startBudget() {
    budgetMeasured_ = true;
    budgetTtl_ = request_.firstTtl;
    budgetReachedDestination_ = false;
    budgetRouter_ = net::InetAddress();
    probing_.emplace(request_.timeoutMs);
    budgetSlots_.assign(kIcmpBudgetMaxProbes, ProbeSlot{});
    budgetDueUs_ = 0;
    reused_.reset();
    step_ = Step::Budget;
    if (turns_) turns_->queue(index_);
}

bool DestinationWalk::stepBudget(bool stop) {
    if (stop) {
        endBudget();
        return true;
    }
    if (turns_ && !turns_->mayMeasure(index_)) return false;
    if (reused_) {
        endBudgetHop();
        return true;
    }
    for (;;) {
        double waitMs = 0;
        switch (probing_->next(nowMs(), waitMs)) {
            case IcmpBudgetProbing::Next::Send:
                sendBudget();
                if (step_ != Step::Budget) return true;
                break;
            case IcmpBudgetProbing::Next::Wait:
                budgetDueUs_ = realtimeMicroseconds() + static_cast<std::int64_t>(waitMs * 1000);
                return false;
            case IcmpBudgetProbing::Next::Done:
                endBudgetHop();
                return true;
        }
    }
}

void DestinationWalk::sendBudget() {
    IRawPacketInterface& packetInterface = *capture_.packetInterface;
    ProbeSlot probe;
    probe.walk = this;
    probe.ttl = budgetTtl_;
    buildProbePacket(probe.packet, destination_, packetInterface.localAddress(), budgetTtl_, false);
    const double at = nowMs();
    probe.sentUs = realtimeMicroseconds();
    try {
        packetInterface.send(probe.packet.data(), static_cast<std::uint32_t>(probe.packet.size()));
    } catch (const packet::PacketException&) {
        // The trace that follows meets the same failure and reports it.
        endBudget();
        return;
    }
    const std::size_t index = probing_->sent(at);
    ProbeSlot& slot = budgetSlots_[index];
    slot = std::move(probe);
    slot.sent = true;
    enlist(capture_, slot);
}

bool DestinationWalk::answerBudget(ProbeSlot& slot, ProbeOutcome outcome, const ReceiveBuffer& frame,
                                   const net::InetAddress& from) {
    const std::size_t index = static_cast<std::size_t>(&slot - budgetSlots_.data());
    if (outcome == ProbeOutcome::SynAck) sendResetFor(*capture_.packetInterface, slot.packet);
    if (outcome == ProbeOutcome::SynAck || outcome == ProbeOutcome::Reset) budgetReachedDestination_ = true;
    const std::int64_t arrivalUs = frame.arrivalUs() > 0 ? frame.arrivalUs() : realtimeMicroseconds();
    probing_->answered(index, static_cast<double>(arrivalUs) / 1000.0);
    if (budgetRouter_.isEmpty()) {
        budgetRouter_ = from;
        const IcmpBudget* known = turns_ && outcome != ProbeOutcome::SynAck && outcome != ProbeOutcome::Reset
                                      ? turns_->known(from.toString())
                                      : nullptr;
        if (known) reused_ = *known;
    }
    return true;
}

void DestinationWalk::endBudgetHop() {
    for (ProbeSlot& p : budgetSlots_) retire(capture_, p);
    IcmpBudget budget = reused_ ? *reused_ : probing_->estimate();
    if (!reused_ && budgetReachedDestination_) budget = destinationReading(budget);
    output_.hopIcmpBudget(budgetTtl_, budgetRouter_, budget);
    if (turns_ && !budgetRouter_.isEmpty()) turns_->measured(budgetTtl_, budgetRouter_.toString(), budget);
    if (budgetReachedDestination_ || budgetTtl_ + 1 >= request_.firstTtl + request_.hopCount) {
        endBudget();
        return;
    }
    ++budgetTtl_;
    budgetRouter_ = net::InetAddress();
    reused_.reset();
    probing_.emplace(request_.timeoutMs);
    budgetSlots_.assign(kIcmpBudgetMaxProbes, ProbeSlot{});
}

void DestinationWalk::endBudget() {
    for (ProbeSlot& p : budgetSlots_) retire(capture_, p);
    budgetSlots_.clear();
    probing_.reset();
    reused_.reset();
    step_ = Step::BeginHop;
    if (turns_) turns_->done(index_);
}
