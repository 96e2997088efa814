#include "packet/RouteInfo.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "net/Socket.h"
#include "net/SocketException.h"
#include "packet/AdapterAddress.h"
#include "packet/PacketException.h"

namespace packet {
namespace {

class NetlinkSocket {
public:
    NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~NetlinkSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

struct RouteRequest {
    nlmsghdr header;
    rtmsg route;
    char attributes[64];
};

std::uint32_t loadAddress(const rtattr* attribute) {
    if (RTA_PAYLOAD(attribute) < 4) return 0;
    in_addr a;
    std::memcpy(&a, RTA_DATA(attribute), 4);
    return ntohl(a.s_addr);
}

net::InetAddress loadAddress6(const rtattr* attribute) {
    if (RTA_PAYLOAD(attribute) < 16) return net::InetAddress();
    net::Ipv6Bytes bytes;
    std::memcpy(bytes.data(), RTA_DATA(attribute), bytes.size());
    return net::InetAddress(bytes, 0);
}

RouteAnswer parseRoute(const nlmsghdr* message) {
    RouteAnswer answer;
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return answer;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
    answer.type = route->rtm_type;
    if (route->rtm_type != RTN_UNICAST && route->rtm_type != RTN_LOCAL) return answer;
    answer.found = true;
    answer.local = route->rtm_type == RTN_LOCAL;
    int length = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(rtmsg)));
    for (const rtattr* a = RTM_RTA(route); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        switch (a->rta_type) {
        case RTA_GATEWAY:
            if (route->rtm_family == AF_INET6) answer.gateway6 = loadAddress6(a);
            else answer.gateway = loadAddress(a);
            break;
        case RTA_PREFSRC:
            if (route->rtm_family == AF_INET) answer.preferredSource = loadAddress(a);
            break;
        case RTA_OIF:
            if (RTA_PAYLOAD(a) >= sizeof(int)) std::memcpy(&answer.outputInterface, RTA_DATA(a), sizeof(int));
            break;
        default: break;
        }
    }
    return answer;
}

}  // namespace

RouteAnswer queryRoute(std::uint32_t destination) { return queryRoute(destination, 0, 0); }

namespace {

// Appends one attribute to the request; the buffer holds the few a route query needs.
void appendAttribute(RouteRequest& request, unsigned short type, const void* data, unsigned short length) {
    auto* attribute =
        reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
    std::memcpy(RTA_DATA(attribute), data, length);
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_LENGTH(length);
}

}  // namespace

static RouteAnswer askKernel(RouteRequest& request);

RouteAnswer queryRoute(std::uint32_t destination, std::uint32_t source, int outputInterface) {
    RouteRequest request;
    std::memset(&request, 0, sizeof request);
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.route.rtm_family = AF_INET;
    request.route.rtm_dst_len = 32;
    const std::uint32_t wire = htonl(destination);
    appendAttribute(request, RTA_DST, &wire, 4);
    if (source != 0) {
        request.route.rtm_src_len = 32;
        const std::uint32_t wireSource = htonl(source);
        appendAttribute(request, RTA_SRC, &wireSource, 4);
    }
    if (outputInterface != 0) appendAttribute(request, RTA_OIF, &outputInterface, sizeof outputInterface);
    return askKernel(request);
}

RouteAnswer queryRoute6(const net::Ipv6Bytes& destination, int outputInterface) {
    RouteRequest request;
    std::memset(&request, 0, sizeof request);
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.route.rtm_family = AF_INET6;
    request.route.rtm_dst_len = 128;
    appendAttribute(request, RTA_DST, destination.data(), static_cast<unsigned short>(destination.size()));
    if (outputInterface != 0) appendAttribute(request, RTA_OIF, &outputInterface, sizeof outputInterface);
    return askKernel(request);
}

static RouteAnswer askKernel(RouteRequest& request) {
    NetlinkSocket sock;
    if (sock.fd() < 0) return {};
    // The kernel answers at once; the time-out only guards against a read that never returns.
    timeval limit{1, 0};
    ::setsockopt(sock.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(sock.fd(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return {};

    alignas(nlmsghdr) char buffer[8192];
    // One answer is expected; a few reads at most skip anything unrelated.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t received = ::recv(sock.fd(), buffer, sizeof buffer, 0);
        if (received < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        const auto total = static_cast<std::size_t>(received);
        for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= total;) {
            const auto* m = reinterpret_cast<const nlmsghdr*>(buffer + offset);
            if (m->nlmsg_len < sizeof(nlmsghdr) || offset + m->nlmsg_len > total) break;
            if (m->nlmsg_seq == request.header.nlmsg_seq) {
                if (m->nlmsg_type == NLMSG_ERROR || m->nlmsg_type == NLMSG_DONE) return {};
                if (m->nlmsg_type == RTM_NEWROUTE) return parseRoute(m);
            }
            offset += NLMSG_ALIGN(m->nlmsg_len);
        }
    }
    return {};
}

namespace {

std::string noRouteText(const net::InetAddress& destination, int type) {
    const std::string to = "No route to " + destination.toString();
    switch (type) {
    case RTN_BROADCAST: return to + ": it is a broadcast address";
    case RTN_MULTICAST: return to + ": it is a multicast address";
    case RTN_ANYCAST: return to + ": it is an anycast address";
    case RTN_UNREACHABLE: return to + ": the routing table marks it unreachable";
    case RTN_PROHIBIT: return to + ": the routing table prohibits it";
    case RTN_BLACKHOLE: return to + ": the routing table drops it (blackhole route)";
    default: return to + " could be found";
    }
}

}  // namespace

void getRouteInfo(net::InetAddress destination, net::InetAddress* local, net::InetAddress* nextHop) {
    getRouteInfo(destination, RouteChoice{}, local, nextHop);
}

RouteAnswer getRouteInfo(net::InetAddress destination, const RouteChoice& choice, net::InetAddress* local,
                         net::InetAddress* nextHop) {
    int device = 0;
    if (!choice.device.empty()) {
        device = static_cast<int>(::if_nametoindex(choice.device.c_str()));
        if (device == 0) throw PacketException("no such network device: " + choice.device);
    }
    if (destination.isIpv6() && choice.source != 0)
        throw NoRouteException("No route to " + destination.toString() + ": the source address is an IPv4 address");
    const RouteAnswer route = destination.isIpv6() ? queryRoute6(destination.getAddress6(), device)
                                                   : queryRoute(destination.getAddress(), choice.source, device);
    if (!route.found) throw NoRouteException(noRouteText(destination, route.type));
    // An IPv6 destination on the link has the IPv6 "no address", ::, as its next hop.
    *nextHop = !destination.isIpv6()       ? net::InetAddress(route.gateway, 0)
               : route.gateway6.isIpv6() ? route.gateway6
                                         : net::InetAddress(net::Ipv6Bytes{}, 0);

    // Connecting a datagram socket sends nothing; the kernel binds it to the
    // source address of the route, which is the address probes must carry.
    net::InetAddress target = destination;
    target.setPort(10);
    try {
        net::Socket probeSocket(SOCK_DGRAM, 0, destination.isIpv6() ? AF_INET6 : AF_INET);
        if (choice.source != 0) probeSocket.bind(net::InetAddress(choice.source, 0));
        if (!choice.device.empty()) probeSocket.bindToDevice(choice.device);
        probeSocket.connect(target);
        *local = probeSocket.getLocalAddress();
    } catch (const net::SocketException& e) {
        throw NoRouteException(noRouteText(destination, route.type) + ": " + net::errorText(e.code));
    }
    return route;
}

std::string deviceReachProblem(net::InetAddress destination, const RouteChoice& choice) {
    if (choice.device.empty()) return {};
    net::InetAddress local, nextHop;
    RouteAnswer route;
    try {
        // The route as the kernel chooses it; a device given to the lookup
        // would be taken as it stands, whatever it reaches.
        route = getRouteInfo(destination, RouteChoice{choice.source, {}}, &local, &nextHop);
    } catch (const PacketException&) {
        return {};
    }
    char name[IF_NAMESIZE] = {};
    const std::string via =
        route.outputInterface > 0 && ::if_indextoname(static_cast<unsigned>(route.outputInterface), name) ? name : "";
    if (via == choice.device) return {};
    const std::string head = choice.device + " does not reach " + destination.toString() + ": ";
    if (adapterIsLoopback(choice.device)) return head + "a loopback device reaches only this machine's own addresses";
    return head + "its route leaves by " + (via.empty() ? std::string("no device") : via);
}

}  // namespace packet
