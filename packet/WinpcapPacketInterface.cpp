#include "packet/WinpcapPacketInterface.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/TextHelpers.h"
#include "packet/PacketException.h"

#include "packet/AdapterAddress.h"
#include "packet/ArpResolver.h"
#include "packet/InterfaceEnumerator.h"
#include "packet/NextHopPlan.h"
#include "packet/RouteInfo.h"

namespace {

// The loopback device by name ("lo" on every ordinary system).
std::string loopbackAdapterName() {
    std::string found;
    struct if_nameindex* all = ::if_nameindex();
    for (struct if_nameindex* i = all; all && i->if_index != 0 && found.empty(); ++i)
        if (packet::adapterIsLoopback(i->if_name)) found = i->if_name;
    if (all) ::if_freenameindex(all);
    return found;
}

std::string interfaceName(int index) {
    char name[IF_NAMESIZE] = {};
    return index > 0 && ::if_indextoname(static_cast<unsigned>(index), name) ? std::string(name) : std::string();
}

}  // namespace

WinpcapPacketInterface::~WinpcapPacketInterface() {
    if (loopbackSocket >= 0) ::close(loopbackSocket);
    capture.close();
}

void WinpcapPacketInterface::setNextHop(net::InetAddress address) { nextHopOverride = address; }

void WinpcapPacketInterface::open(net::InetAddress target) {
    destination = target;
    // Frames through a device the destination's route does not leave by (a
    // loopback device toward another host) would reach nobody, and the capture
    // there would never see the answer: nothing is sent.
    if (const std::string problem = packet::deviceReachProblem(destination, routeChoice); !problem.empty())
        throw packet::NoRouteException(problem);
    net::InetAddress routeNextHop;
    const packet::RouteAnswer route = packet::getRouteInfo(destination, routeChoice, &localAddr, &routeNextHop);
    const packet::NextHopPlan plan = packet::planNextHop(destination, localAddr, routeNextHop, nextHopOverride);
    nextHop = plan.nextHop;

    packet::InterfaceEnumerator adapters;
    adapters.refresh();
    // One of this host's own addresses is reached the way the kernel reaches it,
    // over the loopback device (asking ARP for ourselves would get no answer).
    if (!routeChoice.device.empty()) adapter = routeChoice.device;
    else if (route.local) adapter = loopbackAdapterName();
    // A chosen source may belong to another device than the one its route leaves by.
    else if (routeChoice.source != 0) adapter = interfaceName(route.outputInterface);
    // IPv6 addresses are often on several devices at once (link-local ones on
    // every one): the device is the one the route leaves by.
    else if (destination.isIpv6()) adapter = interfaceName(route.outputInterface);
    else adapter = adapters.findAdapterOwning(localAddr.getAddress());
    if (adapter.empty()) return;

    if (onCaptureOpening) onCaptureOpening();
    capture.open(adapter, kSnapLength, kReadTimeoutMs);
    capture.getMacAddress(ownMac.data());
    if (loopbackSocket >= 0) ::close(loopbackSocket);
    loopbackSocket = -1;
    const bool bareIp = capture.carriesBareIp();  // a point-to-point tunnel: no link addresses, no ARP
    if (!bareIp && packet::adapterIsLoopback(adapter)) {
        // IPPROTO_RAW sends the packet as built, header included (for IPv6 too:
        // the protocol implies IPV6_HDRINCL).
        loopbackSocket = ::socket(destination.isIpv6() ? AF_INET6 : AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
        if (loopbackSocket < 0) {
            const int err = errno;
            capture.close();
            if (err == EPERM || err == EACCES)
                throw packet::PacketException(packet::missingCapabilityText("send on the loopback device"));
            throw packet::PacketException(formatString("PacketInterface::open Failed: %s", std::strerror(err)));
        }
    }

    if (onCaptureOpened) onCaptureOpened();
    if (bareIp) return;

    // The loopback device and NOARP devices have no neighbours to ask: their
    // frames carry all-zero hardware addresses, which nextHopMac already holds.
    if (packet::adapterUsesArp(adapter)) {
        packet::ArpResolver arp(&capture);
        // Frames to an all-zero address would reach nobody: say who was silent instead.
        if (!arp.resolve(localAddr, plan.arpTarget, nextHopMac.data()))
            throw packet::NoArpAnswer((plan.arpTarget.isIpv6() ? "no neighbour advertisement from " : "no ARP answer from ") +
                                      plan.arpTarget.toString());
    }
    ethernetHeader = packet::buildEthernetHeader(ownMac, nextHopMac,
                                                 destination.isIpv6() ? packet::kEthertypeIpv6 : packet::kEthertypeIpv4);
}

net::InetAddress WinpcapPacketInterface::localAddress() { return localAddr; }

bool WinpcapPacketInterface::addDestination(net::InetAddress target) {
    if (!capture.isOpen()) return false;
    // The extra next hops and their frame headers are kept for IPv4; an IPv6
    // destination shares a capture only with itself.
    if (target.isIpv6() || destination.isIpv6()) return target.sameAddress(destination);
    if (target.getAddress() == destination.getAddress()) return true;
    net::InetAddress local;
    net::InetAddress routeNextHop;
    const packet::RouteAnswer route = packet::getRouteInfo(target, routeChoice, &local, &routeNextHop);
    if (local.getAddress() != localAddr.getAddress()) return false;
    // The loopback socket and a tunnel send to any address as it stands.
    if (loopbackSocket >= 0) return route.local;
    if (route.local) return false;
    const packet::NextHopPlan plan = packet::planNextHop(target, local, routeNextHop, nextHopOverride);
    // The same local address is owned by the adapter already open; a chosen
    // source may leave by another device than the one that owns it.
    if (routeChoice.device.empty() && routeChoice.source != 0 && interfaceName(route.outputInterface) != adapter)
        return false;
    if (capture.carriesBareIp()) return true;
    if (plan.nextHop.getAddress() == nextHop.getAddress()) {
        headerByDestination.erase(target.getAddress());
        return true;
    }
    packet::MacAddress mac{};
    bool known = false;
    for (const ExtraNextHop& hop : extraNextHops)
        if (hop.address.getAddress() == plan.nextHop.getAddress()) {
            mac = hop.mac;
            known = true;
        }
    if (!known && packet::adapterUsesArp(adapter)) {
        packet::ArpResolver arp(&capture);
        if (!arp.resolve(localAddr, plan.arpTarget, mac.data()))
            throw packet::NoArpAnswer("no ARP answer from " + plan.arpTarget.toString());
    }
    if (!known) extraNextHops.push_back({plan.nextHop, mac});
    headerByDestination[target.getAddress()] = packet::buildEthernetHeader(ownMac, mac);
    return true;
}

void WinpcapPacketInterface::discardWaiting() { capture.discardWaiting(); }

void WinpcapPacketInterface::send(const std::uint8_t* packet, std::uint32_t length) {
    if (loopbackSocket >= 0) {
        sendThroughLoopbackSocket(packet, length);
        return;
    }
    if (capture.carriesBareIp()) {
        capture.sendPacket(packet, static_cast<int>(length));
        return;
    }
    frame.resize(packet::kEthernetHeaderLength + length);
    const packet::EthernetHeader* header = &ethernetHeader;
    constexpr std::size_t kDestinationOffset = 16;  // inside the IPv4 header
    if (!headerByDestination.empty() && length >= kDestinationOffset + 4) {
        const std::uint32_t to = (std::uint32_t{packet[kDestinationOffset]} << 24) |
                                 (std::uint32_t{packet[kDestinationOffset + 1]} << 16) |
                                 (std::uint32_t{packet[kDestinationOffset + 2]} << 8) | packet[kDestinationOffset + 3];
        if (const auto found = headerByDestination.find(to); found != headerByDestination.end()) header = &found->second;
    }
    std::copy(header->begin(), header->end(), frame.begin());
    std::copy(packet, packet + length, frame.begin() + packet::kEthernetHeaderLength);
    capture.sendPacket(frame.data(), static_cast<int>(frame.size()));
}

void WinpcapPacketInterface::sendThroughLoopbackSocket(const std::uint8_t* packet, std::uint32_t length) {
    if (destination.isIpv6()) {
        constexpr std::size_t kDestination6Offset = 24;  // inside the IPv6 header
        if (length < kDestination6Offset + 16) throw packet::PacketException("PacketInterface::sendPacket Failed: packet too short");
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        std::memcpy(&to.sin6_addr, packet + kDestination6Offset, 16);
        if (::sendto(loopbackSocket, packet, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
            const int err = errno;
            throw packet::PacketException(formatString("PacketInterface::sendPacket Failed: %s", std::strerror(err)));
        }
        return;
    }
    constexpr std::size_t kDestinationOffset = 16;  // inside the IPv4 header
    if (length < kDestinationOffset + 4) throw packet::PacketException("PacketInterface::sendPacket Failed: packet too short");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    std::memcpy(&to.sin_addr, packet + kDestinationOffset, 4);
    if (::sendto(loopbackSocket, packet, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        const int err = errno;
        throw packet::PacketException(formatString("PacketInterface::sendPacket Failed: %s", std::strerror(err)));
    }
}

bool WinpcapPacketInterface::read(ReceiveBuffer& out, net::InetAddress& from, std::uint32_t remainingMs) {
    const pcap_pkthdr* header = nullptr;
    const std::uint8_t* bytes = nullptr;
    if (!capture.readPacket(header, bytes, remainingMs, wakeFd)) return false;
    const std::span<const std::uint8_t> captured{bytes, header->caplen};
    auto accepted = capture.carriesBareIp() ? packet::filterBareIpPacket(captured)
                                            : packet::filterFrame(captured, ownMac, nextHopMac);
    for (std::size_t i = 0; !accepted && !capture.carriesBareIp() && i < extraNextHops.size(); ++i)
        accepted = packet::filterFrame(captured, ownMac, extraNextHops[i].mac);
    if (!accepted) return false;
    const std::size_t n = std::min(accepted->ipv4.size(), ReceiveBuffer::kCapacity);
    std::copy_n(accepted->ipv4.begin(), n, out.data());
    out.setSize(n);
    out.setArrivalUs(std::int64_t{header->ts.tv_sec} * 1000000 + header->ts.tv_usec);
    const std::uint16_t port = from.getPort();
    if (accepted->ipv6) from = net::InetAddress(accepted->sourceAddress6, port);
    else from.setAddress(accepted->sourceAddress);
    return true;
}
