// The times and exit statuses every front-end side of tolvane-probe shares: a
// lone run's (ProbeHelperRunner), a list's (ProbeHelperBatch) and a session's
// (ProbeHelperSession).
#pragma once

#include <cstdint>

namespace helper_timing {

// How long a helper may take to end after "stop", or after closing its output, ms.
// A run ends within a millisecond of its next stop test; only a helper stuck in
// a system call (a slow resolver) needs more, and then it is killed.
constexpr int kStopGraceMs = 5000;
// How often the stop flag of a sink without a stop descriptor is looked at, ms.
constexpr int kStopLookMs = 20;
constexpr int kExitGraceMs = 3000;
// Once its run has begun, a working helper reports at least once per probe: each
// waits at most the request's time-out, then a pause of at most half a second.
// One that says nothing for ten time-outs (and some seconds for a loaded machine)
// is stuck inside a call and never tests its stop again: it is killed.
constexpr std::uint32_t kSilentProbes = 10;
constexpr std::uint32_t kSilenceSlackMs = 5000;

// Exit statuses of tolvane-probe.
constexpr int kExitRefused = 2;
constexpr int kExitFailed = 3;

}  // namespace helper_timing
