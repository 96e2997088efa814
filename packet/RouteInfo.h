// The route toward a destination, as `ip route get` (`ip -6 route get`) shows
// it: the next hop (0.0.0.0 when the destination is on the link) and the local
// address the system would send from, chosen by the kernel's own source
// address selection.
//
//   net::InetAddress local, nextHop;
//   packet::getRouteInfo(destination, &local, &nextHop);
#pragma once

#include <string>

#include <cstdint>

#include "net/InetAddress.h"

namespace packet {

// Fills nextHop (port 0) from an rtnetlink route query and local (address and
// the port the system picked) from a connected datagram socket; nothing is sent.
// Throws NoRouteException when there is no usable route ("No route to
// 198.18.255.255: it is a broadcast address"), also when the socket cannot be
// connected toward the destination.
void getRouteInfo(net::InetAddress destination, net::InetAddress* local, net::InetAddress* nextHop);

// What the user chose instead of the route's own choice: the address probes
// leave from and the device they leave through (either may be left open).
struct RouteChoice {
    std::uint32_t source = 0;  // host byte order; 0: the route's preferred source
    std::string device;        // empty: the route's device
    bool any() const { return source != 0 || !device.empty(); }
};
// The same route lookup under the user's choice. Throws as above, and
// PacketException "no such network device: X" for a device that does not exist.
// Returns the kernel's answer itself (whether the destination is local, its
// device), so the caller needs no second route query.
struct RouteAnswer;
RouteAnswer getRouteInfo(net::InetAddress destination, const RouteChoice& choice, net::InetAddress* local,
                         net::InetAddress* nextHop);

// Empty when probes to destination can leave through the chosen device (none
// chosen, or the destination's route leaves by it); otherwise why not, as
// "lo does not reach 198.18.4.100: ...". A loopback device reaches only this
// host's own addresses. A destination with no route at all is left to the run.
std::string deviceReachProblem(net::InetAddress destination, const RouteChoice& choice);

struct RouteAnswer {
    bool found = false;              // a unicast or local route exists
    std::uint32_t gateway = 0;       // host byte order; 0 when on the link
    net::InetAddress gateway6;       // an IPv6 route's next hop (often link-local); empty when on the link
    std::uint32_t preferredSource = 0;  // host byte order; 0 when the kernel named none
    int outputInterface = 0;         // interface index; 0 when none
    bool local = false;              // the destination is one of this host's own addresses
    int type = -1;                   // the route's RTN_* type; -1 when the kernel gave no route
};

// The kernel's answer to RTM_GETROUTE for one IPv4 address (host byte order).
// Unreachable, prohibited and blackhole routes, and any error, give found false.
RouteAnswer queryRoute(std::uint32_t destination);
// The answer for packets from source (0: any) through the device of index
// outputInterface (0: any).
RouteAnswer queryRoute(std::uint32_t destination, std::uint32_t source, int outputInterface);
// The same question for an IPv6 destination (source: any).
RouteAnswer queryRoute6(const net::Ipv6Bytes& destination, int outputInterface);

}  // namespace packet
