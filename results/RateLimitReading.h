// Tells a router that limits its own ICMP answers apart from loss on the path.
//
// A probe lost on a link is lost for that hop and for every hop behind it: the
// probes to later hops cross the same link. A router that rate-limits its
// time-exceeded messages (Linux: net.ipv4.icmp_ratelimit, icmp_msgs_per_sec)
// only drops its own answers, while it forwards the probes for later hops at
// full rate; so a hop that loses more than a later hop (or the destination)
// loses its answers, not the path's packets.
//
//   std::vector<bool> marked = results::readRateLimits(hopStatistics);
//
// The difference must stand above chance: a one-sided two-proportion test
// (z at least kRateLimitZ) between the hop and some later hop, so random loss on a link, which hits every later hop alike, is not read as
// rate limiting. With three probes per hop a router that never answers is
// marked after two rounds.
#pragma once

#include <vector>

#include "results/ProbeStatistics.h"

namespace results {

inline constexpr double kRateLimitZ = 2.5;

// One flag per hop, in hop order: the hop's loss is its router limiting its answers.
std::vector<bool> readRateLimits(const std::vector<ProbeStatistics>& hops);

// The two-proportion z value of "hop loses more than later"; 0 when no difference can be told.
double lossExcessZ(const ProbeStatistics& hop, const ProbeStatistics& later);

}  // namespace results
