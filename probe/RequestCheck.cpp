#include "probe/RequestCheck.h"

#include "net/TextHelpers.h"

namespace probe {

std::optional<std::string> requestProblem(const TraceRequest& r) {
    if (r.host.empty()) return "the host is empty";
    if (r.host.size() > kMaxHostLength)
        return formatString("the host is %zu characters long, more than %zu", r.host.size(), kMaxHostLength);
    for (const char c : r.host) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return formatString("the host contains the control character 0x%02X", byte);
    }
    if (r.timeoutMs != kRequiredTimeoutMs)
        return formatString("the time-out is %u ms, not %u ms", r.timeoutMs, kRequiredTimeoutMs);
    if (r.firstTtl < 1 || r.firstTtl > kMaxTtl) return formatString("the first TTL %u is outside 1 to %u", r.firstTtl, kMaxTtl);
    if (r.hopCount < 1 || r.hopCount > kMaxHopCount)
        return formatString("the hop count %u is outside 1 to %u", r.hopCount, kMaxHopCount);
    // A TTL above 255 would wrap in the one-byte field and send probes the run never meant.
    if (r.hopCount - 1 > kMaxTtl - r.firstTtl)
        return formatString("the last TTL %u is above %u", r.firstTtl + r.hopCount - 1, kMaxTtl);
    if (r.probesPerHop < 1 || r.probesPerHop > kMaxProbesPerHop)
        return formatString("the probes per hop %u are outside 1 to %u", r.probesPerHop, kMaxProbesPerHop);
    if (r.firstPort > kMaxPort) return formatString("the first port %u is outside 0 to %u", r.firstPort, kMaxPort);
    if (r.lastPort > kMaxPort) return formatString("the last port %u is outside 0 to %u", r.lastPort, kMaxPort);
    if (r.startFlag != 0) return formatString("the start flag is %u, not 0", static_cast<unsigned>(r.startFlag));
    // Every request of the system leaves the next hop to the routing table; an
    // override would let any user aim ARP and frames at a station of their choice.
    if (!r.nextHopOverride.empty()) return std::string("a next-hop override is not accepted");
    return std::nullopt;
}

}  // namespace probe
