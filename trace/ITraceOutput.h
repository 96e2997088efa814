// The sink through which a run reports every step, and which it polls to learn
// whether to stop. Report slots run on the worker; requestStop and reset on the
// window thread.
#pragma once

#include <cstdint>
#include <string>

#include "net/InetAddress.h"
#include "trace/IcmpBudget.h"
#include "trace/Notifier.h"

// Why a probe ended without an answer from the port: the reason in words for
// the user, and the ICMP message's type and code when one ended it.
struct ProbeProblem {
    std::int32_t icmpType = -1;  // -1: no ICMP message (no route found, capture failed)
    std::int32_t icmpCode = -1;
    std::string reason;          // "198.18.4.1: destination unreachable, host unreachable"
};

class ITraceOutput {
public:
    virtual void traceStarted(const net::InetAddress& destination, std::uint8_t startFlag,
                              std::uint32_t hopCount, std::uint32_t zero) = 0;
    virtual void hopStarted(std::uint32_t ttl) = 0;
    // Note the order: time before probe index here, probe index before time in destinationReply.
    virtual void hopReply(const net::InetAddress& router, std::uint32_t rttMs, std::uint32_t probeIndex) = 0;
    virtual void hopMessage(const net::InetAddress& hop, std::string message) = 0;
    // hopMessage with the reason; the run reports its messages through this one.
    // A sink that keeps only the cell text need not override it.
    virtual void hopProblem(const net::InetAddress& sender, std::string message, const ProbeProblem& problem) {
        (void)problem;
        hopMessage(sender, std::move(message));
    }
    virtual void probeTimedOut(std::uint32_t probeIndex) = 0;
    virtual void destinationReply(const net::InetAddress& from, std::uint32_t probeIndex, std::uint32_t rttMs,
                                  bool portOpen) = 0;
    virtual void hopFinished(const net::InetAddress& hop) = 0;
    virtual void traceFinished(const net::InetAddress& destination) = 0;
    virtual void reserved() = 0;
    virtual bool isStopRequested() = 0;
    virtual void requestStop() = 0;
    virtual void reset() = 0;
    // A message the user must see before the run goes on (the capture could not
    // be used). Returns once the user has acknowledged it or a stop was
    // requested, never later. The default hands it to the process-wide notifier.
    virtual void userMessage(const std::string& text) { notifyUser(text); }
    // Readable once a stop may have been requested, so that a worker waiting for
    // a frame or in a pause wakes at once and tests isStopRequested(); -1 for a
    // sink that has none (the wait then lasts its whole time).
    virtual int stopDescriptor() { return -1; }
    // The precise round-trip time of the probe whose report comes next
    // (hopReply or destinationReply with the same probe index), from the
    // capture's kernel time stamp of the answer and the time of the send.
    virtual void probeRoundTrip(std::uint32_t /*probeIndex*/, std::uint32_t /*rttUs*/) {}
    // What the answer of the probe whose report comes next shows (a trace that
    // looks for middleboxes only): its TTL as it arrived, and what a router's
    // quote says was changed on the way ("MSS 1460→1200; SACK removed"; empty: nothing).
    virtual void probeMarks(std::uint32_t /*probeIndex*/, std::uint32_t /*replyTtl*/, const std::string& /*changes*/) {}
    // A multipath trace's probe whose report comes next: the TTL it was sent
    // at (not always the hop last started: flows are mapped at the TTL before)
    // and its flow, the source port and (IPv6; 0 for IPv4) the flow label.
    virtual void probeFlow(std::uint32_t /*ttl*/, std::uint16_t /*sourcePort*/, std::uint32_t /*flowLabel*/) {}
    // The ICMP budget measured of the router at ttl (a rate-limits run, before its trace).
    virtual void hopIcmpBudget(std::uint32_t /*ttl*/, const net::InetAddress& /*router*/, const IcmpBudget& /*budget*/) {}
    virtual ~ITraceOutput() = default;
};
