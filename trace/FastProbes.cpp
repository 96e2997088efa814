#include "trace/FastProbes.h"

#include <algorithm>
#include <memory>

#include "packet/PacketException.h"

FastProbes::FastProbes(PacketInterfaceHandle packetInterface, const net::InetAddress& destination,
                       const net::InetAddress& source, const TraceRequest& request, ITraceOutput& output)
    : packetInterface_(std::move(packetInterface)),
      destination_(destination),
      source_(source),
      request_(request),
      output_(output),
      probes_(static_cast<std::size_t>(request.hopCount) * request.probesPerHop) {
    for (std::size_t i = 0; i < probes_.size(); ++i)
        probes_[i].ttl = request.firstTtl + static_cast<std::uint32_t>(i / request.probesPerHop);
    // What came in before the first send cannot answer any of them.
    packetInterface_->discardWaiting();
}

std::size_t FastProbes::inFlight() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < nextToSend_; ++i) n += probes_[i].done ? 0 : 1;
    return n;
}

void FastProbes::fillWindow() {
    while (nextToSend_ < probes_.size() && inFlight() < kWindow && !captureFailed_) {
        Probe& p = probes_[nextToSend_++];
        buildProbePacket(p.packet, destination_, source_, p.ttl, false);
        p.timer = MillisecondTimer(request_.timeoutMs);
        p.sentUs = realtimeMicroseconds();
        p.sent = true;
        try {
            packetInterface_->send(p.packet.data(), static_cast<std::uint32_t>(p.packet.size()));
        } catch (const packet::PacketException&) {
            p.done = true;
            p.outcome = ProbeOutcome::SendFailed;
            captureFailed_ = true;
        }
    }
}

void FastProbes::expire() {
    for (std::size_t i = 0; i < nextToSend_; ++i) {
        Probe& p = probes_[i];
        if (p.done || !p.timer.expired()) continue;
        p.done = true;
        p.outcome = ProbeOutcome::TimedOut;
        p.rttMs = p.timer.elapsed();
    }
}

bool FastProbes::readOnce() {
    std::uint32_t wait = request_.timeoutMs;
    for (std::size_t i = 0; i < nextToSend_; ++i)
        if (!probes_[i].done) wait = std::min(wait, probes_[i].timer.remaining());
    auto buffer = std::make_unique<ReceiveBuffer>();
    net::InetAddress from;
    bool delivered = false;
    try {
        delivered = packetInterface_->read(*buffer, from, wait);
    } catch (const packet::PacketException&) {
        // The capture is gone: every probe still waiting has lost its answer with it.
        for (std::size_t i = 0; i < nextToSend_; ++i) {
            if (probes_[i].done) continue;
            probes_[i].done = true;
            probes_[i].outcome = ProbeOutcome::ReadFailed;
        }
        captureFailed_ = true;
        return false;
    }
    if (!delivered) return true;
    for (std::size_t i = 0; i < nextToSend_; ++i) {
        Probe& p = probes_[i];
        if (p.done) continue;
        const ProbeOutcome outcome = classifyReply(p.packet, *buffer);
        if (outcome == ProbeOutcome::NoReply) continue;
        // A reply classified after the probe's deadline is too late to count, as for a single probe.
        p.done = true;
        p.rttMs = p.timer.elapsed();
        p.outcome = p.timer.expired() ? ProbeOutcome::TimedOut : outcome;
        if (p.outcome == ProbeOutcome::TimedOut) break;
        p.from = from;
        if (buffer->arrivalUs() > 0 && buffer->arrivalUs() >= p.sentUs) p.rttUs = buffer->arrivalUs() - p.sentUs;
        if (outcome == ProbeOutcome::SynAck) sendResetFor(*packetInterface_, p.packet);
        else icmpTypeAndCode(buffer->bytes(), p.icmp);
        break;
    }
    return true;
}

ProbeOutcome FastProbes::result(std::uint32_t ttl, std::uint32_t k, net::InetAddress& replyAddress,
                                std::uint32_t& rttMs, std::int64_t& rttUs, ProbeProblem& icmp) {
    const std::size_t index = static_cast<std::size_t>(ttl - request_.firstTtl) * request_.probesPerHop + k;
    rttUs = -1;
    if (index >= probes_.size()) return ProbeOutcome::NoReply;
    Probe& wanted = probes_[index];
    while (!wanted.done) {
        fillWindow();
        if (wanted.done) break;
        if (output_.isStopRequested()) return ProbeOutcome::NoReply;
        if (!readOnce()) break;
        expire();
    }
    if (wanted.outcome != ProbeOutcome::SendFailed) rttMs = wanted.rttMs;
    rttUs = wanted.rttUs;
    icmp.icmpType = wanted.icmp.icmpType;
    icmp.icmpCode = wanted.icmp.icmpCode;
    if (wanted.outcome != ProbeOutcome::TimedOut && wanted.outcome != ProbeOutcome::SendFailed &&
        wanted.outcome != ProbeOutcome::ReadFailed)
        replyAddress = wanted.from;
    return wanted.outcome;
}
