// The window of a fast trace: how many of its probes are in flight at once
// (the one walk, trace/ProbeWalk.h, sends them; every TTL's probes go out
// together up to this many, with no floor and no pause between them).
#pragma once

#include <cstddef>

struct FastProbes {
    static constexpr std::size_t kWindow = 16;  // probes in flight at once
    // Many targets' fast traces together (trace/SpreadProbes.h): a target's
    // probes leave at most this many TTLs beyond its highest TTL with a result.
    static constexpr std::uint32_t kSpreadAhead = 8;
};
