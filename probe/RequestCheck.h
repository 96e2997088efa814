// The helper's gate: tolvane-probe runs with CAP_NET_RAW on behalf of any local
// user, so it accepts exactly the requests the front ends send and nothing else:
// one port (1..65535, no range) toward a numeric IPv4 or IPv6 address that a
// TCP server can hold (net::destinationProblem; the front ends resolve names,
// the helper never asks a resolver) and that is no local subnet's network or
// broadcast address, with
// the trace settings' ranges: a first TTL of 1..255 (a port test's is 128), as
// many hops as keep the last TTL within 255 (a port test's is 1), 1..10 probes
// per hop (a port test's are 3), a wait per probe of 100..10000 ms (1000 unless
// the user chose another); no start flag, no next-hop override; a source address
// only as a numeric unicast address (loopback only toward loopback), a device only by a name the kernel could
// give one (whether the address is this host's is sourceAddressProblem's part);
// a client's SYN (TraceRequest::middleboxes) in any request but a quick test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/AddressRules.h"
#include "net/InetAddress.h"
#include "trace/TraceRequest.h"

namespace probe {

// The address of text written as four decimal octets ("198.18.4.100"), in host
// byte order; nothing for anything else (names, fewer octets, leading zeros,
// which the C library would read as octal, signs, blanks, a port).
std::optional<std::uint32_t> parseDottedQuad(std::string_view text);

// The address of IPv6 text in the RFC 5952 form the front ends write
// ("2001:db8:4::2"); nothing for anything else (names, brackets, a port, a zone,
// upper case, leading zeros, embedded IPv4 text, an IPv4 address).
std::optional<net::Ipv6Bytes> parseIpv6Text(std::string_view text);

// Empty when the request may run; otherwise a sentence naming the first field
// that is refused.
std::optional<std::string> requestProblem(const TraceRequest& request);

// For a request requestProblem accepted: a source address must be one of this
// host's own (the kernel's local routes say so), or the helper would send probes
// under another station's address. Asks the kernel; empty when there is none.
std::optional<std::string> sourceAddressProblem(const TraceRequest& request);

}  // namespace probe

namespace probe {

// For a request requestProblem accepted: net::subnetEdgeProblem of its
// destination and this host's subnets (net::localSubnets(), read once for a batch).
std::optional<std::string> localSubnetProblem(const TraceRequest& request, const std::vector<net::LocalSubnet>& subnets);

}  // namespace probe
