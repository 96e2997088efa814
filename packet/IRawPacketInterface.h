// The raw frame interface the probe engine uses: open it toward a destination,
// then send IPv4 packets (it adds the Ethernet header) and read back the IPv4
// packets that the next hop sends to this adapter.
#pragma once

#include <cstdint>

#include "base/ReceiveBuffer.h"
#include "net/InetAddress.h"
#include "packet/RouteInfo.h"

class IRawPacketInterface {
public:
    // Used only by a later open(), and only when the destination is not on the link.
    virtual void setNextHop(net::InetAddress nextHop) = 0;
    // The user's source address or device for a later open() (none by default).
    virtual void setRouteChoice(const packet::RouteChoice& /*choice*/) {}
    // Route lookup, adapter choice, capture open, ARP. Throws packet::PacketException
    // or net::SocketException; returns without opening when no adapter owns the
    // local address (send and read then raise "Interface not opened").
    virtual void open(net::InetAddress destination) = 0;
    virtual net::InetAddress localAddress() = 0;
    // Drops the frames already waiting in the capture. None of them can answer a
    // packet not yet sent, and on a busy link they fill the capture buffer during
    // the pause between probes, so that the kernel drops the answer itself.
    virtual void discardWaiting() = 0;
    // Sends one IPv4 packet framed with the prepared Ethernet header.
    virtual void send(const std::uint8_t* packet, std::uint32_t length) = 0;
    // Reads at most one frame, waiting up to remainingMs for one (or until the
    // wake descriptor becomes readable); true only for an IPv4 frame from the
    // next hop to this adapter. Sets only from's address.
    virtual bool read(ReceiveBuffer& out, net::InetAddress& from, std::uint32_t remainingMs) = 0;
    // A descriptor that, once readable, ends a read's wait at once (the run's
    // stop request); -1 for none.
    virtual void setWakeDescriptor(int /*fd*/) {}
    // Lets this open interface also send to and read from another destination
    // of the same family when its route leaves by the same adapter and address:
    // the capture is shared, and the next hop is asked through it (ARP, or
    // neighbour discovery for IPv6) when new. False when that destination
    // needs an interface of its own (the default: one destination per
    // interface). Throws packet::NoRouteException or
    // packet::NoArpAnswer as open() does for that destination.
    virtual bool addDestination(net::InetAddress /*destination*/) { return false; }
    // The capture's descriptor, readable when a frame waits; -1 when unknown.
    virtual int captureDescriptor() const { return -1; }
    virtual ~IRawPacketInterface() = default;
};
