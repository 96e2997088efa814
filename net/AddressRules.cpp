#include "net/AddressRules.h"

#include <algorithm>
#include <bit>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include "net/TextHelpers.h"

namespace net {
namespace {

std::string said(const std::string& address, const char* rule) {
    return formatString("the destination %s is %s", address.c_str(), rule);
}

bool startsWith(const Ipv6Bytes& a, std::initializer_list<std::uint8_t> prefix) {
    return std::equal(prefix.begin(), prefix.end(), a.begin());
}

}  // namespace

std::optional<std::string> ipv4DestinationProblem(std::uint32_t address, bool deviceNamed) {
    const std::string text = InetAddress(address, 0).toString();
    if (address == 0) return said(text, "the unspecified address, which names no host");
    if ((address >> 24) == 0) return said(text, "in 0.0.0.0/8, which names this network, not a host");
    if ((address >> 16) == 0xA9FEu && !deviceNamed) return said(text, "a link-local address, which needs a device");
    if (address == 0xFFFFFFFFu) return said(text, "the broadcast address");
    if ((address >> 28) == 0xEu) return said(text, "a multicast address");
    if ((address >> 28) == 0xFu) return said(text, "a reserved address");
    return std::nullopt;
}

std::optional<std::string> ipv6DestinationProblem(const Ipv6Bytes& a) {
    const std::string text = InetAddress(a, 0).toString();
    const Ipv6Bytes none{};
    if (a == none) return said(text, "the unspecified address, which names no host");
    if (a[0] == 0xff) return said(text, "a multicast address");
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return said(text, "a link-local address, which needs a device");
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) return said(text, "a site-local address, which needs a device");
    if (startsWith(a, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff})) return said(text, "an IPv4-mapped address");
    Ipv6Bytes loopback{};
    loopback[15] = 1;
    if (a != loopback && startsWith(a, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
        return said(text, "an IPv4-compatible address");
    return std::nullopt;
}

std::optional<std::string> destinationProblem(const InetAddress& destination, bool deviceNamed) {
    return destination.isIpv6() ? ipv6DestinationProblem(destination.getAddress6())
                                : ipv4DestinationProblem(destination.getAddress(), deviceNamed);
}

std::optional<std::string> subnetEdgeProblem(std::uint32_t destination, const std::vector<LocalSubnet>& subnets) {
    constexpr int kSmallestWithEdges = 30;  // a /31 or /32 has no network or broadcast address (RFC 3021)
    for (const LocalSubnet& s : subnets) {
        if (s.prefixLength < 1 || s.prefixLength > kSmallestWithEdges) continue;
        const std::uint32_t mask = ~0u << (32 - s.prefixLength);
        const std::uint32_t network = s.address & mask;
        const std::string text = InetAddress(destination, 0).toString();
        const std::string subnet = formatString("%s/%d", InetAddress(network, 0).toString().c_str(), s.prefixLength);
        if (destination == network)
            return formatString("the destination %s is the network address of the local subnet %s", text.c_str(),
                                subnet.c_str());
        if (destination == (network | ~mask))
            return formatString("the destination %s is the broadcast address of the local subnet %s", text.c_str(),
                                subnet.c_str());
    }
    return std::nullopt;
}

std::vector<LocalSubnet> localSubnets() {
    std::vector<LocalSubnet> out;
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) return out;
    for (const ifaddrs* i = all; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        const auto address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        const auto mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        out.push_back({address, std::popcount(mask)});
    }
    ::freeifaddrs(all);
    return out;
}

std::optional<std::string> destinationProblemOnThisHost(const InetAddress& destination, bool deviceNamed) {
    if (auto problem = destinationProblem(destination, deviceNamed)) return problem;
    if (destination.isIpv6()) return std::nullopt;
    return subnetEdgeProblem(destination.getAddress(), localSubnets());
}

std::optional<std::string> destinationProblemOnThisHost(const InetAddress& destination, bool deviceNamed,
                                                        const std::vector<LocalSubnet>& subnets) {
    if (auto problem = destinationProblem(destination, deviceNamed)) return problem;
    if (destination.isIpv6()) return std::nullopt;
    return subnetEdgeProblem(destination.getAddress(), subnets);
}

}  // namespace net
