// The helper's gate: tolvane-probe runs with CAP_NET_RAW on behalf of any local
// user, so it accepts exactly the two request shapes the front ends send and
// nothing else:
//   a port test:  one port, TTL 128, 1 hop, 3 probes, 1000 ms;
//   a trace route: one port, TTL from 1, 1..255 hops and 1..10 probes per hop
//                  (the settings dialog's ranges), 1000 ms;
// toward a numeric IPv4 address that a TCP server can hold (the front ends
// resolve names; the helper never asks a resolver), no port range, no start
// flag, no next-hop override.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trace/TraceRequest.h"

namespace probe {

constexpr std::uint32_t kRequiredTimeoutMs = 1000;
constexpr std::uint32_t kPortTestTtl = 128;
constexpr std::uint32_t kPortTestHops = 1;
constexpr std::uint32_t kPortTestProbes = 3;
constexpr std::uint32_t kTraceFirstTtl = 1;

// The address of text written as four decimal octets ("198.18.4.100"), in host
// byte order; nothing for anything else (names, fewer octets, leading zeros,
// which the C library would read as octal, signs, blanks, a port).
std::optional<std::uint32_t> parseDottedQuad(std::string_view text);

// Empty when the request may run; otherwise a sentence naming the first field
// that is refused.
std::optional<std::string> requestProblem(const TraceRequest& request);

}  // namespace probe
