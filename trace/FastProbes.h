// The window of a fast trace: how many of its probes are in flight at once
// (the one walk, trace/ProbeWalk.h, sends them; every TTL's probes go out
// together up to this many, with no floor and no pause between them).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

struct FastProbes {
    static constexpr std::size_t kWindow = 16;  // probes in flight at once
    // Many targets' fast traces together (trace/SpreadProbes.h): a target's
    // probes leave at most a window's worth of TTLs beyond its highest TTL
    // with a result, as far ahead as a lone fast trace gets.
    static constexpr std::uint32_t spreadAhead(std::uint32_t probesPerHop) {
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kWindow) / std::max<std::uint32_t>(probesPerHop, 1));
    }
};
