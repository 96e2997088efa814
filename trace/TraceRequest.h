// The parameters of one trace run or port test. The application's current and
// default trace settings are records of the same type, of which only hopCount,
// probesPerHop and referenceTimeMs mean anything.
#pragma once

#include <cstdint>
#include <string>

#include "net/InetAddress.h"

struct TraceRequest {
    std::string host;                  // dotted IPv4 text, IPv6 text or a host name
    net::FamilyChoice family = net::FamilyChoice::PreferIpv4;  // which answer of a name is taken
    std::uint32_t hopCount = 0;        // TTL values to try: port test 1, trace route the max-hops setting
    std::uint32_t timeoutMs = 1000;    // how long one probe waits for its answer, ms
    std::uint32_t firstTtl = 1;        // port test 128, trace route 1
    bool portRangeGiven = false;       // false: the run sets both ports to the resolved port
    std::uint32_t firstPort = 0;       // also the port used when resolving host
    std::uint32_t lastPort = 0;        // inclusive
    std::uint32_t probesPerHop = 0;    // probes per TTL: port test 3
    std::uint8_t startFlag = 0;        // handed unchanged to traceStarted
    std::uint8_t noPause = 0;          // cleared by the run at its start
    std::uint8_t spareFlag = 0;        // cleared by the run; nothing reads it
    std::string nextHopOverride;       // "host[:port]" used as next hop when not empty
    std::string spareText;             // carried, never read by the engine
    std::uint32_t spareValue = 0;      // carried, never read by the engine
    std::uint32_t referenceTimeMs = 0; // windows rate round-trip times against it, ms
    // The user's probe options; empty or false keep the route's choices and the names.
    std::string sourceAddress;         // dotted IPv4 address probes leave from
    std::string interfaceName;         // the device probes leave through
    bool numericHops = false;          // no reverse lookups of hop addresses
    bool fastTrace = false;            // every TTL's probes at once, no floor or pause (FastProbes)
    // The quick test of a port: one SYN, an answer is final, a silent port is
    // tried again (at most twice) after a time-out learnt from the round trips
    // seen; no floor, no pause; probes leave within sendRate a second.
    bool quickTest = false;
    std::uint32_t sendRate = 5000;     // probes a second of a quick test (traceSettings::kQuickRate)
    // The SYN carries a Linux client's options (ProbePacket's kClientOptions) so
    // that routers' quotes show what middleboxes on the way change; false: the bare 40-byte SYN.
    bool middleboxes = false;
    // Every probe of a trace in one flow (one source port; over IPv6 one flow
    // label), so routers that balance by flow keep the whole trace on one path.
    bool keepOneFlow = false;
    // Not 0: the multipath discovery of every path at this confidence (90..99 %).
    std::uint32_t multipathConfidence = 0;
    // Each hop's ICMP budget (IcmpBudget) is measured before the trace walks it.
    bool rateLimits = false;
    // Settings only: how many servers of a list are tested at once (1: one after another).
    std::uint32_t serversAtOnce = 1;
};

// The request a server row runs: one hop at TTL 128, three probes, 1000 ms each.
inline TraceRequest portTestRequest(std::string host, std::uint32_t port) {
    TraceRequest r;
    r.host = std::move(host);
    r.hopCount = 1;
    r.timeoutMs = 1000;
    r.firstTtl = 128;
    r.firstPort = port;
    r.lastPort = port;
    r.probesPerHop = 3;
    return r;
}
