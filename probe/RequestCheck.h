// The helper's gate: tolvane-probe runs with CAP_NET_RAW on behalf of any local
// user, so it accepts only requests that the system itself makes — a port test
// (TTL 128, one hop, three probes) or a trace route within the settings dialog's
// ranges — and nothing that would steer its frames elsewhere.
#pragma once

#include <optional>
#include <string>

#include "trace/TraceRequest.h"

namespace probe {

constexpr std::size_t kMaxHostLength = 255;
constexpr std::uint32_t kRequiredTimeoutMs = 1000;
constexpr std::uint32_t kMaxTtl = 255;      // the IPv4 TTL field is one byte
constexpr std::uint32_t kMaxHopCount = 255; // the settings dialog's maximum hops
constexpr std::uint32_t kMaxProbesPerHop = 10;
constexpr std::uint32_t kMaxPort = 65535;

// Empty when the request may run; otherwise a sentence naming the first field
// that is out of range.
std::optional<std::string> requestProblem(const TraceRequest& request);

}  // namespace probe
