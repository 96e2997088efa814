// WinpcapPacketInterface is the libpcap interface: the engine's raw packet
// interface over libpcap (the name is the system's own). Each run creates one,
// opens it once toward its destination and then sends probes and reads replies
// through it.
//
//   auto* iface = new WinpcapPacketInterface();
//   iface->open(destination);                 // route, adapter, capture, ARP
//   iface->send(packet, 40);                  // framed with the prepared header
//   if (iface->read(buffer, from, remaining)) classify(buffer);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/InetAddress.h"
#include "packet/FrameFilter.h"
#include "packet/IRawPacketInterface.h"
#include "packet/PacketInterface.h"

class WinpcapPacketInterface : public IRawPacketInterface {
public:
    static constexpr int kSnapLength = 2048;
    static constexpr int kReadTimeoutMs = 1;

    WinpcapPacketInterface() = default;
    ~WinpcapPacketInterface() override;
    WinpcapPacketInterface(const WinpcapPacketInterface&) = delete;
    WinpcapPacketInterface& operator=(const WinpcapPacketInterface&) = delete;

    // Called by open() once the capture and its sockets are open, before the
    // first frame is sent or read (the ARP exchange included); what it throws
    // leaves open(). tolvane-probe drops its capabilities here: nothing after
    // this point needs one, and the open descriptors keep working.
    void setOnCaptureOpened(std::function<void()> hook) { onCaptureOpened = std::move(hook); }
    // Called by open() just before the capture and its sockets are made (after
    // the route lookup and the choice of adapter), when there is one to open.
    void setOnCaptureOpening(std::function<void()> hook) { onCaptureOpening = std::move(hook); }

    // Opens the capture on the named adapter ahead of any destination, for
    // destinations of one family (and on the loopback device that family's raw
    // socket), calling neither hook: the caller holds the capability. A later
    // open() toward a destination of that family whose route leaves by this
    // adapter makes nothing that needs one; toward any other it throws
    // packet::AdapterNotOpen and leaves the capture as it was.
    void openAdapter(const std::string& name, bool ipv6);

    void setNextHop(net::InetAddress nextHop) override;
    void setRouteChoice(const packet::RouteChoice& choice) override { routeChoice = choice; }
    void open(net::InetAddress destination) override;
    net::InetAddress localAddress() override;
    void discardWaiting() override;
    void send(const std::uint8_t* packet, std::uint32_t length) override;
    bool read(ReceiveBuffer& out, net::InetAddress& from, std::uint32_t remainingMs) override;
    void setWakeDescriptor(int fd) override { wakeFd = fd; }
    bool addDestination(net::InetAddress destination) override;
    int captureDescriptor() const override { return capture.descriptor(); }

    // What open() settled on, for diagnostics and tests.
    const std::string& adapterName() const { return adapter; }
    net::InetAddress nextHopAddress() const { return nextHop; }
    const packet::MacAddress& ownMacAddress() const { return ownMac; }
    const packet::MacAddress& nextHopMacAddress() const { return nextHopMac; }
    const packet::EthernetHeader& preparedHeader() const { return ethernetHeader; }
    bool isOpen() const { return capture.isOpen(); }
    // On the loopback device the packets go out through a raw IPv4 socket (the
    // capture still reads the replies); see adapterIsLoopback.
    bool sendsThroughLoopbackSocket() const { return loopbackSocket >= 0; }

private:
    void sendThroughLoopbackSocket(const std::uint8_t* packet, std::uint32_t length);
    // The capture on adapter and, on the loopback device, the raw socket.
    void openCaptureAndSockets(bool ipv6);

    packet::PacketInterface capture;
    int wakeFd = -1;  // not owned: the run's stop descriptor
    bool openedAhead = false;  // by openAdapter, for the family below
    bool openedAheadIpv6 = false;
    bool aimed = false;  // open() got past the choice of adapter and its capture
    packet::RouteChoice routeChoice;
    net::InetAddress destination;
    net::InetAddress localAddr;
    net::InetAddress nextHop;
    net::InetAddress nextHopOverride;
    packet::MacAddress ownMac{};
    packet::MacAddress nextHopMac{};        // all zero until ARP answers (and on loopback)
    packet::EthernetHeader ethernetHeader{};  // all zero until open builds it
    std::string adapter;                    // the adapter opened; "" when none owns the local address
    std::vector<std::uint8_t> frame;        // send buffer, reused across sends
    int loopbackSocket = -1;                // raw IPv4 socket that sends on the loopback device; -1 elsewhere
    std::function<void()> onCaptureOpened;  // may be empty
    std::function<void()> onCaptureOpening;  // may be empty
    // Further destinations served through this capture (addDestination): the
    // header their frames carry, by destination address (its bytes in wire
    // order, IPv4 or IPv6), and the next hops whose frames read() accepts
    // besides nextHopMac.
    struct ExtraNextHop {
        net::InetAddress address;
        packet::MacAddress mac;
    };
    std::unordered_map<std::string, packet::EthernetHeader> headerByDestination;
    std::vector<ExtraNextHop> extraNextHops;
};
