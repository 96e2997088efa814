// The packet interface tolvane-probe runs with: the real capture, whose open()
// makes CAP_NET_RAW effective just while the capture and its sockets are made,
// then drops every capability of the helper as soon as the capture and its sockets
// are open, before the first frame is sent or read (ARP included), and on every
// other way out of open() too (no adapter owns the local address, the capture
// could not be opened). So the helper holds no capability while it reads the
// network or sends a probe; the open descriptors keep working.
//
//   runTrace(request, output, [] { return std::make_unique<probe::CapabilityDroppingInterface>(); });
//
// A drop that fails throws CapabilityDropFailure out of open() and the run; a
// frame past the helper's send budget (SendBudget.h) throws SendBudgetExceeded
// out of send() and the run.
#pragma once

#include <stdexcept>
#include <string>

#include "packet/WinpcapPacketInterface.h"

namespace probe {

// Not a packet::PacketException, so that the run does not take it for a
// capture that failed to open and go on probing.
class CapabilityDropFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every operation of the interface goes to the capture (an override forgotten
// here would quietly take the interface's default instead).
class CapabilityDroppingInterface : public IRawPacketInterface {
public:
    CapabilityDroppingInterface();

    // Opens the capture on an adapter ahead of any request (a session's
    // helper: WinpcapPacketInterface::openAdapter), while the caller holds
    // CAP_NET_RAW in effect; once every capture is open the caller drops every
    // capability and says so here.
    void openAdapter(const std::string& name, bool ipv6) { capture_.openAdapter(name, ipv6); }
    void capabilitiesDropped() { dropped_ = true; }

    void setNextHop(net::InetAddress nextHop) override { capture_.setNextHop(nextHop); }
    void setRouteChoice(const packet::RouteChoice& choice) override { capture_.setRouteChoice(choice); }
    void open(net::InetAddress destination) override;
    net::InetAddress localAddress() override { return capture_.localAddress(); }
    void discardWaiting() override;
    void send(const std::uint8_t* packet, std::uint32_t length) override;
    bool read(ReceiveBuffer& out, net::InetAddress& from, std::uint32_t remainingMs) override;
    void setWakeDescriptor(int fd) override { capture_.setWakeDescriptor(fd); }
    // Through the capture already open: no capability is needed any more.
    bool addDestination(net::InetAddress destination) override {
        return dropped_ && capture_.addDestination(destination);
    }
    int captureDescriptor() const override { return capture_.captureDescriptor(); }

    // What the helper's send budget still allows, over every interface it opened.
    static std::uint32_t framesLeft();

private:
    void dropOnce();
    void requireDropped(const char* operation) const;

    WinpcapPacketInterface capture_;
    bool dropped_ = false;
};

}  // namespace probe
