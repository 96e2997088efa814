// One IPv4 endpoint (address and TCP port), the value type in which the whole
// system carries addresses. Held as a system socket address in network order, so
// it goes to the socket calls unchanged; accessors speak host order. 0.0.0.0
// means "no address" everywhere.
//
//   net::InetAddress server("example.org:https");   // resolves, may throw SocketException
//   uint32_t a = server.getAddress();               // host byte order
#pragma once

#include <cstdint>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>

namespace net {

class InetAddress {
public:
    InetAddress();
    // A host alone, "host:port" or "host:service" (service looked up for "tcp").
    explicit InetAddress(const char* text);
    InetAddress(const char* host, std::uint16_t port);
    InetAddress(const char* host, const char* service, const char* protocol);
    // Both in host byte order; no lookup.
    InetAddress(std::uint32_t address, std::uint16_t port);
    explicit InetAddress(const sockaddr_in& socketAddress);
    virtual ~InetAddress() = default;

    InetAddress(const InetAddress&) = default;
    InetAddress& operator=(const InetAddress&) = default;

    // Dotted text or a host name to an address in network byte order.
    static std::uint32_t hostToAddr(const char* name);

    std::uint32_t getAddress() const;
    std::uint16_t getPort() const;
    void setAddress(std::uint32_t address);
    void setPort(std::uint16_t port);
    void set(std::uint32_t address, std::uint16_t port);

    std::string toString() const;
    // Reverse lookup; throws SocketException "InetAddress::lookupHostName" when none.
    std::string lookupHostName() const;

    const sockaddr* getSockAddr() const { return reinterpret_cast<const sockaddr*>(&addr_); }
    static constexpr socklen_t sockAddrLength() { return sizeof(sockaddr_in); }
    void setSockAddr(const sockaddr_in& socketAddress) { addr_ = socketAddress; }
    const sockaddr_in& sockAddrIn() const { return addr_; }

private:
    sockaddr_in addr_;
};

}  // namespace net
