// The stopping rule of multipath discovery (Veitch et al., "Failure control in
// multipath route tracing", 2009): with k next hops of an interface seen, the
// probes that must have gone through it, each in a flow of its own, before a
// (k+1)-th can be ruled out at the given confidence. At 95 %: 1, 6, 11, 16, 21, 27, ...
// for k = 0, 1, 2, ...; and the bounds a multipath trace keeps to.
#pragma once

#include <cstdint>

#include "trace/TraceRequest.h"

namespace multipath {

inline constexpr std::uint32_t kMinConfidence = 90;  // per cent
inline constexpr std::uint32_t kMaxConfidence = 99;
inline constexpr std::uint32_t kDefaultConfidence = 95;
// At most this many probes at one TTL, the flows mapped for node control included...
inline constexpr std::uint32_t kProbesPerTtl = 384;
// ...and at most this many in the whole trace.
inline constexpr std::uint32_t kProbesPerTrace = 4096;

// n_k: the smallest n with (k+1) x (k/(k+1))^n <= 1 - confidence; 1 for k = 0.
std::uint32_t probesToRuleOut(std::uint32_t nextHopsSeen, std::uint32_t confidencePercent);

}  // namespace multipath

// The most probes the request can send (each may draw a reset besides).
std::uint64_t mostProbesOf(const TraceRequest& request);
