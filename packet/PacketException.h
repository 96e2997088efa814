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

}  // namespace packet
