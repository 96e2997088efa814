#include "probe/RequestCheck.h"

#include <algorithm>

#include "net/AddressRules.h"
#include "net/InetAddress.h"
#include "net/TextHelpers.h"
#include "packet/RouteInfo.h"
#include "trace/MultipathRule.h"
#include "trace/TraceSettingRanges.h"

namespace probe {
namespace {

constexpr std::size_t kShownHostLength = 64;
constexpr std::uint32_t kMaxPort = 65535;
constexpr std::uint32_t kFirstMulticast = 0xE0000000u;  // 224.0.0.0; above: multicast, reserved, broadcast

// A text field as a refusal may show it: printable ASCII as it is, every other byte
// as \xNN, cut after a few dozen bytes.
std::string shownHost(const std::string& host) {
    std::string out;
    for (std::size_t i = 0; i < host.size() && i < kShownHostLength; ++i) {
        const auto byte = static_cast<unsigned char>(host[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\')
            out += host[i];
        else
            out += formatString("\\x%02X", byte);
    }
    if (host.size() > kShownHostLength) out += "...";
    return out;
}

// The TTLs, hops and probes of a trace within the settings' ranges; a port test
// (TTL 128, one hop, three probes) is one such request.
std::optional<std::string> shapeProblem(const TraceRequest& r) {
    const auto& ttl = traceSettings::kFirstTtl.range;
    const auto& probes = traceSettings::kProbesPerHop.range;
    if (!ttl.contains(r.firstTtl))
        return formatString("the first TTL %u is outside %d to %d", r.firstTtl, ttl.min, ttl.max);
    // The TTL field is one byte: no hop may go past the last TTL the settings allow.
    const auto mostHops = static_cast<std::uint32_t>(traceSettings::kMaxHops.range.max) - r.firstTtl + 1;
    if (r.hopCount < 1 || r.hopCount > mostHops)
        return formatString("the hop count %u is outside 1 to %u", r.hopCount, mostHops);
    if (!probes.contains(r.probesPerHop))
        return formatString("the probes per hop %u are outside %d to %d", r.probesPerHop, probes.min, probes.max);
    return std::nullopt;
}

// A name the kernel could give a device: 1 to 15 bytes, no blank, '/' or ':',
// not "." or "..".
bool isDeviceName(const std::string& name) {
    constexpr std::size_t kMaxDeviceName = 15;  // IFNAMSIZ less its terminating byte
    if (name.empty() || name.size() > kMaxDeviceName || name == "." || name == "..") return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '/' || c == ':') return false;
    }
    return true;
}

bool isLoopback(std::uint32_t address) { return (address >> 24) == 127; }

// The user's source address or device for the route lookup, when given;
// destination: the IPv4 destination, when it is one.
std::optional<std::string> routeChoiceProblem(const TraceRequest& r, std::optional<std::uint32_t> destination) {
    if (!r.sourceAddress.empty()) {
        const auto source = parseDottedQuad(r.sourceAddress);
        if (!source || *source == 0 || *source >= kFirstMulticast)
            return formatString("the source address \"%s\" is not a numeric unicast IPv4 address",
                                shownHost(r.sourceAddress).c_str());
        // A frame from 127/8 leaves no host (RFC 1122); put on a wire, its answer
        // could never come back.
        if (isLoopback(*source) && !(destination && isLoopback(destination.value_or(0))))
            return formatString("the source address %s is a loopback address, which only reaches this host",
                                r.sourceAddress.c_str());
    }
    if (!r.interfaceName.empty() && !isDeviceName(r.interfaceName))
        return formatString("the device \"%s\" is not a network device name", shownHost(r.interfaceName).c_str());
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> parseDottedQuad(std::string_view text) {
    std::uint32_t address = 0;
    std::size_t at = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        std::uint32_t value = 0;
        while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + static_cast<std::uint32_t>(text[at++] - '0');
        const std::size_t digits = at - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
        address = (address << 8) | value;
    }
    if (at != text.size()) return std::nullopt;
    return address;
}

std::optional<net::Ipv6Bytes> parseIpv6Text(std::string_view text) {
    net::InetAddress address;
    const std::string copy(text);
    if (copy.find(':') == std::string::npos || !net::InetAddress::parseNumeric(copy, address) || !address.isIpv6())
        return std::nullopt;
    // Only the one form the front ends write: no upper case, no leading zeros,
    // no embedded IPv4 text, no zone.
    if (address.toString() != copy) return std::nullopt;
    return address.getAddress6();
}

std::optional<std::string> requestProblem(const TraceRequest& r) {
    const auto address6 = parseIpv6Text(r.host);
    std::optional<std::uint32_t> address;
    if (!address6) address = parseDottedQuad(r.host);
    if (!address6 && !address)
        return formatString("the host \"%s\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)",
                            shownHost(r.host).c_str());
    if (auto problem = address6 ? net::ipv6DestinationProblem(*address6)
                                : net::ipv4DestinationProblem(*address, !r.interfaceName.empty()))
        return problem;
    const auto& wait = traceSettings::kProbeWaitMs.range;
    if (!wait.contains(r.timeoutMs))
        return formatString("the wait per probe is %u ms, outside %d to %d ms", r.timeoutMs, wait.min, wait.max);
    const auto& rate = traceSettings::kQuickRate.range;
    if (!rate.contains(r.sendRate))
        return formatString("the send rate is %u probes a second, outside %d to %d", r.sendRate, rate.min, rate.max);
    if (r.quickTest && r.hopCount != 1) return std::string("a quick test is a port test of one hop");
    if (r.middleboxes && r.quickTest) return std::string("a quick test sends the bare SYN, not a client's");
    if (r.multipathConfidence != 0 &&
        (r.multipathConfidence < multipath::kMinConfidence || r.multipathConfidence > multipath::kMaxConfidence))
        return formatString("the multipath confidence is %u %%, outside %u to %u %%", r.multipathConfidence,
                            multipath::kMinConfidence, multipath::kMaxConfidence);
    if ((r.keepOneFlow || r.multipathConfidence != 0) && r.quickTest)
        return std::string("a quick test chooses no flows");
    if (r.multipathConfidence != 0 && r.fastTrace) return std::string("a multipath trace is not a fast trace");
    if (r.multipathConfidence != 0 && r.rateLimits) return std::string("a multipath trace measures no ICMP budgets");
    if (r.portRangeGiven) return std::string("a port range is not accepted");
    if (r.firstPort < 1 || r.firstPort > kMaxPort)
        return formatString("the port %u is outside 1 to %u", r.firstPort, kMaxPort);
    if (r.lastPort != r.firstPort)
        return formatString("the last port %u is not the port %u", r.lastPort, r.firstPort);
    if (auto problem = shapeProblem(r)) return problem;
    if (r.startFlag != 0) return formatString("the start flag is %u, not 0", static_cast<unsigned>(r.startFlag));
    // Every request of the system leaves the next hop to the routing table; an
    // override would let any user aim ARP and frames at a station of their choice.
    if (!r.nextHopOverride.empty()) return std::string("a next-hop override is not accepted");
    return routeChoiceProblem(r, address);
}

std::optional<std::string> sourceAddressProblem(const TraceRequest& r) {
    if (r.sourceAddress.empty()) return std::nullopt;
    const auto source = parseDottedQuad(r.sourceAddress);
    if (source && packet::queryRoute(*source).local) return std::nullopt;
    return formatString("the source address %s is not one of this host's addresses", r.sourceAddress.c_str());
}

}  // namespace probe

namespace probe {

std::optional<std::string> localSubnetProblem(const TraceRequest& r, const std::vector<net::LocalSubnet>& subnets) {
    const auto destination = parseDottedQuad(r.host);
    if (!destination) return std::nullopt;
    return net::subnetEdgeProblem(*destination, subnets);
}

}  // namespace probe
