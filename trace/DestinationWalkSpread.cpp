// A fast walk whose probes the scheduler sends in the order of many targets'
// probes together (SpreadProbes): the walk says which of its probes it still
// wants, and reports them in hop order as a fast walk does.
#include "trace/DestinationWalk.h"

#include <algorithm>

#include "trace/FastProbes.h"

SpreadProbes::Want DestinationWalk::spreadWants(std::uint32_t ttl, std::uint32_t index) const {
    using Want = SpreadProbes::Want;
    if (!spread_ || !fast_ || step_ == Step::Done || step_ == Step::Start || fastFailed_) return Want::Drop;
    if (ttl < request_.firstTtl || ttl - request_.firstTtl >= request_.hopCount || index >= request_.probesPerHop)
        return Want::Drop;
    // Beyond the hop whose answer came from the destination itself nothing is wanted.
    if (ttl > destinationTtl_) return Want::Drop;
    // Each router's budget is measured before any probe of the trace leaves.
    if (step_ == Step::Budget) return Want::Hold;
    if (probes_[static_cast<std::size_t>(ttl - request_.firstTtl) * request_.probesPerHop + index].sent)
        return Want::Drop;
    // Only a window ahead of the last result: a probe past the destination is
    // wasted on the server and costs a reset.
    if (ttl > resolvedTtl_ + FastProbes::spreadAhead(request_.probesPerHop)) return Want::Hold;
    return Want::Send;
}

void DestinationWalk::sendSpread(std::uint32_t ttl, std::uint32_t index) {
    const std::size_t i = static_cast<std::size_t>(ttl - request_.firstTtl) * request_.probesPerHop + index;
    // The walk looks for time-outs up to its last probe sent; here not every probe before it is.
    nextToSend_ = std::max(nextToSend_, i + 1);
    sendSlot(probes_[i]);
}

void DestinationWalk::noteResult(const ProbeSlot& p) {
    resolvedTtl_ = std::max(resolvedTtl_, p.ttl);
    if (p.outcome == ProbeOutcome::SynAck || p.outcome == ProbeOutcome::Reset)
        destinationTtl_ = std::min(destinationTtl_, p.ttl);
}

// A failed send or read ends the walk's probing: the probes it never sent end
// with that failure, so the hop-order report reaches them instead of waiting.
void DestinationWalk::failUnsent(ProbeOutcome outcome) {
    for (ProbeSlot& p : probes_) {
        if (p.sent) continue;
        p.sent = p.done = true;
        p.outcome = outcome;
    }
}
