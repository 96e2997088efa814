#include "net/AddressRules.h"

#include <algorithm>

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
    if (address == 0) return said(text, "no address");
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
    if (a == none) return said(text, "no address");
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

}  // namespace net
