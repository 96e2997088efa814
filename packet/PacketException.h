// The error type of the raw packet layer: one message, thrown and caught by value.
//
//   try { iface.open(destination); } catch (const packet::PacketException& e) { log(e.what()); }
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace packet {

class PacketException : public std::exception {
public:
    explicit PacketException(std::string text) : message(std::move(text)) {}
    ~PacketException() override = default;
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};

// The next hop on the link never answered ARP: nothing can be framed for it.
// The text names it: "no ARP answer from 198.18.1.77".
class NoArpAnswer : public PacketException {
public:
    using PacketException::PacketException;
};

// No route leads to the destination (none in the table, or one of a type that
// carries no probe: broadcast, multicast, unreachable, prohibit, blackhole).
// The message says so in words, naming the destination.
class NoRouteException : public PacketException {
public:
    using PacketException::PacketException;
};

// The destination's route leaves by another adapter (or is of another family)
// than the one an interface opened ahead of its destination (openAdapter)
// serves: another capture must carry it.
class AdapterNotOpen : public PacketException {
public:
    using PacketException::PacketException;
};

// The message without the operation name that engine texts open with
// ("PacketInterface::open Failed: eth0: ..." -> "eth0: ..."), for the user.
std::string userText(const PacketException& e);

// Why a program without CAP_NET_RAW cannot capture, and the command that gives
// it the capability: "tolvane-probe lacks cap_net_raw ... sudo setcap cap_net_raw+ep PATH".
std::string missingCapabilityText(const std::string& what);

}  // namespace packet
