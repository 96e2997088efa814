// One endpoint (an IPv4 or IPv6 address and a TCP port), the value type in which
// the whole system carries addresses. Held as a system socket address in
// network order, so it goes to the socket calls unchanged; accessors speak host
// order. 0.0.0.0 (and ::) means "no address" everywhere: isEmpty() says so for
// either family, getAddress() == 0 for IPv4.
//
//   net::InetAddress server("example.org:https");     // resolves, may throw SocketException
//   net::InetAddress v6("[2001:db8::1]:443");          // brackets around an IPv6 literal
//   uint32_t a = server.getAddress();                  // IPv4, host byte order
//   std::string t = v6.toString();                     // "2001:db8::1" (RFC 5952)
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>

namespace net {

// Which family a host name resolves to. The default takes the first IPv4 answer
// and IPv6 only when the name has no IPv4 answer; a literal is always its own family
// unless the choice excludes it.
enum class FamilyChoice : int {
    PreferIpv4 = 0,
    PreferIpv6 = 1,
    OnlyIpv4 = 2,
    OnlyIpv6 = 3,
};

using Ipv6Bytes = std::array<std::uint8_t, 16>;

class InetAddress {
public:
    InetAddress();
    // A host alone, "host:port" or "host:service" (service looked up for "tcp");
    // an IPv6 literal alone or in brackets, "[literal]:port" or "[literal]:service".
    explicit InetAddress(const char* text);
    InetAddress(const char* text, FamilyChoice family);
    InetAddress(const char* host, std::uint16_t port);
    InetAddress(const char* host, std::uint16_t port, FamilyChoice family);
    InetAddress(const char* host, const char* service, const char* protocol);
    // Both in host byte order; no lookup.
    InetAddress(std::uint32_t address, std::uint16_t port);
    // The 16 bytes in wire order; no lookup.
    InetAddress(const Ipv6Bytes& address, std::uint16_t port);
    explicit InetAddress(const sockaddr_in& socketAddress);
    explicit InetAddress(const sockaddr_in6& socketAddress);
    virtual ~InetAddress() = default;

    InetAddress(const InetAddress&) = default;
    InetAddress& operator=(const InetAddress&) = default;

    // Dotted text or a host name to an IPv4 address in network byte order.
    static std::uint32_t hostToAddr(const char* name);
    // Any literal or host name to an address of the chosen family, port 0.
    // Throws SocketException "InetAddress::hostToAddr".
    static InetAddress resolveHost(const char* name, FamilyChoice family);
    // A numeric address (dotted IPv4 or IPv6 text, no brackets, no port); false
    // for anything else, with out unchanged. Never asks a resolver.
    static bool parseNumeric(const std::string& text, InetAddress& out);

    bool isIpv6() const { return addr_.v6.sin6_family == AF_INET6; }
    // 0.0.0.0 or ::, of either family.
    bool isEmpty() const;
    // Same family and address; the ports are not compared.
    bool sameAddress(const InetAddress& other) const;

    // IPv4 only: the address in host byte order; 0 for an IPv6 address.
    std::uint32_t getAddress() const;
    // IPv6 only: the 16 bytes in wire order; all zero for an IPv4 address.
    Ipv6Bytes getAddress6() const;
    std::uint16_t getPort() const;
    // These make the address an IPv4 one.
    void setAddress(std::uint32_t address);
    void set(std::uint32_t address, std::uint16_t port);
    void setPort(std::uint16_t port);

    // Dotted text for IPv4, RFC 5952 text for IPv6.
    std::string toString() const;
    // The address with its port as a target is written: "a.b.c.d:p" or "[v6]:p".
    std::string toEndpointString() const;
    // Reverse lookup; throws SocketException "InetAddress::lookupHostName" when none.
    std::string lookupHostName() const;

    const sockaddr* getSockAddr() const { return &addr_.any; }
    // The length of the stored socket address: 16 for IPv4, 28 for IPv6.
    socklen_t socketAddressLength() const;
    static constexpr socklen_t sockAddrLength() { return sizeof(sockaddr_in); }
    void setSockAddr(const sockaddr_in& socketAddress);
    const sockaddr_in& sockAddrIn() const { return addr_.v4; }
    const sockaddr_in6& sockAddrIn6() const { return addr_.v6; }

private:
    union Storage {
        sockaddr any;
        sockaddr_in v4;
        sockaddr_in6 v6;
    };
    void assignHost(const char* host, FamilyChoice family);
    Storage addr_;
};

}  // namespace net
