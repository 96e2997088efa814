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

// Where a packet goes, as the key of headerByDestination: the destination
// address's bytes in wire order (4 of IPv4, 16 of IPv6).
constexpr std::size_t kIpv4DestinationOffset = 16;
constexpr std::size_t kIpv6DestinationOffset = 24;

std::string addressKey(const net::InetAddress& address) {
    if (address.isIpv6()) {
        const net::Ipv6Bytes bytes = address.getAddress6();
        return std::string(bytes.begin(), bytes.end());
    }
    const std::uint32_t a = address.getAddress();
    return {static_cast<char>(a >> 24), static_cast<char>(a >> 16), static_cast<char>(a >> 8), static_cast<char>(a)};
}

std::string packetDestinationKey(const std::uint8_t* packet, std::uint32_t length) {
    if (length == 0) return {};
    const bool ipv6 = (packet[0] >> 4) == 6;
    const std::size_t offset = ipv6 ? kIpv6DestinationOffset : kIpv4DestinationOffset;
    const std::size_t size = ipv6 ? 16 : 4;
    if (length < offset + size) return {};
    return std::string(packet + offset, packet + offset + size);
}

std::uint16_t ethertypeOf(const net::InetAddress& address) {
    return address.isIpv6() ? packet::kEthertypeIpv6 : packet::kEthertypeIpv4;
}

std::string silentNeighbourText(const net::InetAddress& asked) {
    return (asked.isIpv6() ? "no neighbour advertisement from " : "no ARP answer from ") + asked.toString();
}

}  // namespace

WinpcapPacketInterface::~WinpcapPacketInterface() {
    if (loopbackSocket >= 0) ::close(loopbackSocket);
    capture.close();
}

void WinpcapPacketInterface::openAdapter(const std::string& name, bool ipv6) {
    adapter = name;
    openCaptureAndSockets(ipv6);
    openedAhead = true;
    openedAheadIpv6 = ipv6;
}

void WinpcapPacketInterface::openCaptureAndSockets(bool ipv6) {
    capture.open(adapter, kSnapLength, kReadTimeoutMs);
    capture.getMacAddress(ownMac.data());
    if (loopbackSocket >= 0) ::close(loopbackSocket);
    loopbackSocket = -1;
    if (!capture.carriesBareIp() && packet::adapterIsLoopback(adapter)) {
        // IPPROTO_RAW sends the packet as built, header included (for IPv6 too:
        // the protocol implies IPV6_HDRINCL).
        loopbackSocket = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
        if (loopbackSocket < 0) {
            const int err = errno;
            capture.close();
            if (err == EPERM || err == EACCES)
                throw packet::PacketException(packet::missingCapabilityText("send on the loopback device"));
            throw packet::PacketException(formatString("PacketInterface::open Failed: %s", std::strerror(err)));
        }
    }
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
    std::string chosen;
    if (!routeChoice.device.empty()) chosen = routeChoice.device;
    else if (route.local) chosen = loopbackAdapterName();
    // A chosen source may belong to another device than the one its route leaves by.
    else if (routeChoice.source != 0) chosen = interfaceName(route.outputInterface);
    // IPv6 addresses are often on several devices at once (link-local ones on
    // every one): the device is the one the route leaves by.
    else if (destination.isIpv6()) chosen = interfaceName(route.outputInterface);
    else chosen = adapters.findAdapterOwning(localAddr.getAddress());
    // A capture opened ahead carries only what leaves by its own adapter; with
    // none, its frames would go out unaddressed.
    if (openedAhead && (chosen != adapter || destination.isIpv6() != openedAheadIpv6))
        throw packet::AdapterNotOpen("PacketInterface::open Failed: " + destination.toString() + " does not leave by " +
                                     adapter);
    adapter = chosen;
    if (adapter.empty()) return;

    if (!openedAhead) {
        if (onCaptureOpening) onCaptureOpening();
        openCaptureAndSockets(destination.isIpv6());
        if (onCaptureOpened) onCaptureOpened();
    }
    aimed = true;
    const bool bareIp = capture.carriesBareIp();  // a point-to-point tunnel: no link addresses, no ARP
    if (bareIp) return;

    // The loopback device and NOARP devices have no neighbours to ask: their
    // frames carry all-zero hardware addresses, which nextHopMac already holds.
    if (packet::adapterUsesArp(adapter)) {
        packet::ArpResolver arp(&capture);
        // Frames to an all-zero address would reach nobody: say who was silent instead.
        if (!arp.resolve(localAddr, plan.arpTarget, nextHopMac.data()))
            throw packet::NoArpAnswer(silentNeighbourText(plan.arpTarget));
    }
    ethernetHeader = packet::buildEthernetHeader(ownMac, nextHopMac, ethertypeOf(destination));
}

net::InetAddress WinpcapPacketInterface::localAddress() { return localAddr; }

bool WinpcapPacketInterface::addDestination(net::InetAddress target) {
    if (!aimed || !capture.isOpen()) return false;
    // The capture's local address is the source of every probe it sends: one
    // family per capture.
    if (target.isIpv6() != destination.isIpv6()) return false;
    if (target.sameAddress(destination)) return true;
    net::InetAddress local;
    net::InetAddress routeNextHop;
    const packet::RouteAnswer route = packet::getRouteInfo(target, routeChoice, &local, &routeNextHop);
    if (!local.sameAddress(localAddr)) return false;
    // The loopback socket and a tunnel send to any address as it stands.
    if (loopbackSocket >= 0) return route.local;
    if (route.local) return false;
    const packet::NextHopPlan plan = packet::planNextHop(target, local, routeNextHop, nextHopOverride);
    // An IPv4 local address is owned by the adapter already open, but a chosen
    // source may leave by another device than the one that owns it; an IPv6
    // one (link-local ones above all) may sit on several devices at once.
    if (routeChoice.device.empty() && (routeChoice.source != 0 || target.isIpv6()) &&
        interfaceName(route.outputInterface) != adapter)
        return false;
    if (capture.carriesBareIp()) return true;
    if (plan.nextHop.sameAddress(nextHop)) {
        headerByDestination.erase(addressKey(target));
        return true;
    }
    packet::MacAddress mac{};
    bool known = false;
    for (const ExtraNextHop& hop : extraNextHops)
        if (hop.address.sameAddress(plan.nextHop)) {
            mac = hop.mac;
            known = true;
        }
    if (!known && packet::adapterUsesArp(adapter)) {
        packet::ArpResolver arp(&capture);
        if (!arp.resolve(localAddr, plan.arpTarget, mac.data())) throw packet::NoArpAnswer(silentNeighbourText(plan.arpTarget));
    }
    if (!known) extraNextHops.push_back({plan.nextHop, mac});
    headerByDestination[addressKey(target)] = packet::buildEthernetHeader(ownMac, mac, ethertypeOf(target));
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
    if (!headerByDestination.empty()) {
        const auto found = headerByDestination.find(packetDestinationKey(packet, length));
        if (found != headerByDestination.end()) header = &found->second;
    }
    std::copy(header->begin(), header->end(), frame.begin());
    std::copy(packet, packet + length, frame.begin() + packet::kEthernetHeaderLength);
    capture.sendPacket(frame.data(), static_cast<int>(frame.size()));
}

void WinpcapPacketInterface::sendThroughLoopbackSocket(const std::uint8_t* packet, std::uint32_t length) {
    if (destination.isIpv6()) {
        if (length < kIpv6DestinationOffset + 16) throw packet::PacketException("PacketInterface::sendPacket Failed: packet too short");
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        std::memcpy(&to.sin6_addr, packet + kIpv6DestinationOffset, 16);
        if (::sendto(loopbackSocket, packet, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
            const int err = errno;
            throw packet::PacketException(formatString("PacketInterface::sendPacket Failed: %s", std::strerror(err)));
        }
        return;
    }
    if (length < kIpv4DestinationOffset + 4) throw packet::PacketException("PacketInterface::sendPacket Failed: packet too short");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    std::memcpy(&to.sin_addr, packet + kIpv4DestinationOffset, 4);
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
