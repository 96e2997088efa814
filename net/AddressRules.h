// Which destinations a probe may be sent to: an address a TCP server can hold
// and that this host reaches without naming a device. Both front ends ask before
// anything runs, and tolvane-probe asks again for every request it is given.
//
//   if (auto problem = net::destinationProblem(address)) refuse(*problem);
//       // "the destination 224.0.0.1 is a multicast address"
//
// Refused, IPv4: 0.0.0.0/8 ("this network", no host holds it), 169.254.0.0/16
// unless a device is named (link-local: every link has its own), 224.0.0.0/4 (multicast),
// 240.0.0.0/4 (reserved) and 255.255.255.255 (broadcast). IPv6: ::, multicast
// ff00::/8, link-local fe80::/10, site-local fec0::/10 (deprecated, scoped like
// link-local), IPv4-mapped ::ffff:0:0/96 and IPv4-compatible ::/96 (the IPv4
// address itself is what the user means). A SYN to any of them reaches stations
// that never asked for it, or nobody. Loopback is accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/InetAddress.h"

namespace net {

// A sentence naming the rule that refuses the destination; nothing when a probe may go there.
// deviceNamed: the user chose the device the probes leave through.
std::optional<std::string> destinationProblem(const InetAddress& destination, bool deviceNamed = false);
// The same for an IPv4 address in host byte order, and for IPv6 bytes.
std::optional<std::string> ipv4DestinationProblem(std::uint32_t address, bool deviceNamed = false);
std::optional<std::string> ipv6DestinationProblem(const Ipv6Bytes& address);

// An IPv4 address of this host with its prefix length (198.18.1.10/24).
struct LocalSubnet {
    std::uint32_t address = 0;  // host byte order
    int prefixLength = 0;
};

// A destination that is the network or broadcast address of one of the subnets
// (one with such addresses: /30 and wider) reaches every station of that link,
// or none: the sentence that says so; nothing otherwise.
std::optional<std::string> subnetEdgeProblem(std::uint32_t destination, const std::vector<LocalSubnet>& subnets);

// This host's IPv4 subnets, from its adapters' addresses and masks (no privilege needed).
std::vector<LocalSubnet> localSubnets();

// destinationProblem, then subnetEdgeProblem with this host's subnets: what the
// front ends ask before anything runs.
std::optional<std::string> destinationProblemOnThisHost(const InetAddress& destination, bool deviceNamed = false);
// The same with the subnets taken once for many destinations (each read of the
// adapters is two netlink dumps; a list of a thousand servers pays it once).
std::optional<std::string> destinationProblemOnThisHost(const InetAddress& destination, bool deviceNamed,
                                                        const std::vector<LocalSubnet>& subnets);

}  // namespace net
