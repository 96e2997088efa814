// The probes of a fast trace: every TTL's probes go out at once, up to a
// window of probes in flight, with no floor and no pause between them, and
// each reply goes to the probe it answers (every probe has its own source port
// and sequence number). The walk still asks for the results one by one in hop
// order, so its rows and events are those of a paced trace.
//
//   FastProbes probes(handle, destination, local, request, output);
//   ProbeOutcome o = probes.result(ttl, k, replyAddress, rttMs, rttUs, icmp);   // waits for that probe only
#pragma once

#include <cstdint>
#include <vector>

#include "base/MillisecondTimer.h"
#include "trace/ProbeExchange.h"
#include "trace/TraceRequest.h"

class FastProbes {
public:
    static constexpr std::size_t kWindow = 16;  // probes in flight at once

    FastProbes(PacketInterfaceHandle packetInterface, const net::InetAddress& destination,
               const net::InetAddress& source, const TraceRequest& request, ITraceOutput& output);

    // The outcome of probe k at ttl, as sendProbe gives it for one probe:
    // replyAddress only from an answer, rttMs on every way out but SendFailed,
    // rttUs from the capture's time stamps (-1 when none). Keeps the window
    // full while it waits. NoReply when a stop came first. icmp gets the type
    // and code of the ICMP message that answered (-1 otherwise), as sendProbe gives them.
    ProbeOutcome result(std::uint32_t ttl, std::uint32_t k, net::InetAddress& replyAddress, std::uint32_t& rttMs,
                        std::int64_t& rttUs, ProbeProblem& icmp);

private:
    struct Probe {
        ProbePacket packet;
        std::uint32_t ttl = 0;
        MillisecondTimer timer{0};
        std::int64_t sentUs = 0;
        bool sent = false;
        bool done = false;
        ProbeOutcome outcome = ProbeOutcome::NoReply;
        net::InetAddress from;
        std::uint32_t rttMs = 0;
        std::int64_t rttUs = -1;
        ProbeProblem icmp;  // type and code of the ICMP message that answered
    };

    void fillWindow();
    // Reads one frame (or waits for the earliest deadline) and settles what it answers.
    bool readOnce();
    void expire();
    std::size_t inFlight() const;

    PacketInterfaceHandle packetInterface_;
    net::InetAddress destination_;
    net::InetAddress source_;
    const TraceRequest& request_;
    ITraceOutput& output_;
    std::vector<Probe> probes_;  // in hop order: index (ttl - firstTtl) * probesPerHop + k
    std::size_t nextToSend_ = 0;
    bool captureFailed_ = false;
};
