// Builders for the event records a run pushes, so the tests read as the
// run's report sequences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trace/GUITraceEvent.h"

namespace script {

// 198.18.a.b as the number the events carry.
constexpr std::uint32_t lab(std::uint32_t a, std::uint32_t b) { return (198u << 24) | (18u << 16) | (a << 8) | b; }

inline GUITraceEvent make(std::int32_t kind, std::int32_t hop) {
    GUITraceEvent e;
    e.kind = kind;
    e.hopIndex = hop;
    return e;
}

inline GUITraceEvent traceStarted(std::uint32_t address, std::uint16_t port) {
    GUITraceEvent e = make(EventKind::TraceStarted, 0);
    e.address = net::InetAddress(address, 0);
    e.port = port;
    e.text = " 0 ms";
    return e;
}
inline GUITraceEvent hopStarted(std::int32_t hop) {
    GUITraceEvent e = make(EventKind::HopStarted, hop);
    e.text = " 0 ms";
    return e;
}
inline GUITraceEvent timedOut(std::int32_t hop, std::int32_t probe) {
    GUITraceEvent e = make(EventKind::ProbeTimedOut, hop);
    e.probeIndex = probe;
    e.text = "*";
    return e;
}
inline GUITraceEvent timed(std::int32_t kind, std::int32_t hop, std::int32_t probe, std::uint32_t address,
                           std::int32_t rtt) {
    GUITraceEvent e = make(kind, hop);
    e.probeIndex = probe;
    e.address = net::InetAddress(address, 0);
    e.rttMs = rtt;
    e.text = " " + std::to_string(rtt) + " ms";
    return e;
}
inline GUITraceEvent reply(std::int32_t hop, std::int32_t probe, std::uint32_t router, std::int32_t rtt) {
    return timed(EventKind::HopReply, hop, probe, router, rtt);
}
inline GUITraceEvent open(std::int32_t hop, std::int32_t probe, std::uint32_t server, std::int32_t rtt) {
    return timed(EventKind::PortOpen, hop, probe, server, rtt);
}
inline GUITraceEvent closed(std::int32_t hop, std::int32_t probe, std::uint32_t server, std::int32_t rtt) {
    return timed(EventKind::PortClosed, hop, probe, server, rtt);
}
inline GUITraceEvent message(std::int32_t hop, std::string text) {
    GUITraceEvent e = make(EventKind::Message, hop);
    e.text = std::move(text);
    return e;
}
// A message with its reason: the sender, the ICMP type and code and the words.
inline GUITraceEvent problem(std::int32_t hop, std::string text, std::uint32_t sender, std::int32_t type,
                             std::int32_t code, std::string reason) {
    GUITraceEvent e = message(hop, std::move(text));
    e.address = net::InetAddress(sender, 0);
    e.icmpType = type;
    e.icmpCode = code;
    e.reason = std::move(reason);
    return e;
}
inline GUITraceEvent hopFinished(std::int32_t hop, std::uint32_t address, std::string hostName) {
    GUITraceEvent e = make(EventKind::HopFinished, hop);
    e.address = net::InetAddress(address, 0);
    e.text = address == 0 ? std::string("Request timed out.") : std::move(hostName);
    return e;
}
inline GUITraceEvent traceFinished(std::int32_t hop, std::uint32_t destination) {
    GUITraceEvent e = make(EventKind::TraceFinished, hop);
    e.address = net::InetAddress(destination, 0);
    e.text = std::to_string(destination >> 24) + "." + std::to_string((destination >> 16) & 255) + "." +
             std::to_string((destination >> 8) & 255) + "." + std::to_string(destination & 255);
    return e;
}

}  // namespace script
