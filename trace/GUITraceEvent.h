// One report of a run as a value record, carried from the worker to a window
// through a quarn::Queue.
#pragma once

#include <cstdint>
#include <string>

#include "net/InetAddress.h"
#include "trace/IcmpBudget.h"

namespace EventKind {
enum : std::int32_t {
    ProbeTimedOut = 0,  // text "*"
    HopReply = 1,       // address, rttMs, probeIndex; text " N ms"
    PortOpen = 2,       // as HopReply
    PortClosed = 3,     // as HopReply
    Message = 4,        // address: the sender; text: "NO ROUTE", "ICMP REDIRECT received",
                        // "WinPCap not initialized"; reason, icmpType, icmpCode: why
    HopStarted = 5,     // text " 0 ms"
    TraceStarted = 6,   // address and port of the destination; text " 0 ms"
    HopFinished = 7,    // address; text: host name, "" or "Request timed out."
    TraceFinished = 8,  // address; text: the destination in dotted form
    UserMessage = 9,    // text: what the user must see; the worker waits until the
                        // owner acknowledges it or stops the run
    IcmpBudget = 10,    // address: the router; probeIndex: its TTL; budget; hopIndex -1
};
}

struct GUITraceEvent {
    std::int32_t kind = 0;
    net::InetAddress address;    // port 0; the empty address (0.0.0.0) when none
    std::uint16_t port = 0;      // host order, TraceStarted only
    std::int32_t rttMs = 0;      // ms
    std::int32_t rttUs = -1;     // µs from the kernel's time stamps; -1 when not measured
    std::int32_t probeIndex = 0; // 0-based within one TTL
    std::int32_t hopIndex = 0;   // the row of the hop
    std::string text;
    // Message only: why the probe ended, and the ICMP message that said so.
    std::int32_t icmpType = -1;  // -1 when no ICMP message ended it
    std::int32_t icmpCode = -1;
    std::string reason;          // in words; empty when the run gave none
    // HopReply, PortOpen, PortClosed, Message of a trace that looks for
    // middleboxes: the answer's TTL as it arrived (-1: not read) and what the
    // router's quote shows changed ("MSS 1460→1200; SACK removed").
    std::int32_t replyTtl = -1;
    std::string changes;
    // A multipath trace's probe (the report of one probe's end): the TTL it
    // was sent at (0: not a multipath probe) and its flow.
    std::int32_t flowTtl = 0;
    std::uint16_t sourcePort = 0;
    std::uint32_t flowLabel = 0;
    IcmpBudget budget;           // IcmpBudget only: what the router answers
};
