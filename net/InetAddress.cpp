#include "net/InetAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <vector>

#include "net/SocketException.h"
#include "net/TextHelpers.h"

namespace net {
namespace {

// The resolver's "no data of that type": a name or literal of the other family only.
constexpr int kNoDataOfThatType = 11004;
constexpr int kHostNotFound = 11001;

sockaddr_in emptyAddress() {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    return a;
}

// The service database's port (network order) for a name and protocol.
std::uint16_t lookupServicePort(const char* service, const char* protocol) {
    servent entry;
    servent* result = nullptr;
    std::vector<char> buffer(1024);
    for (;;) {
        const int rc = getservbyname_r(service, protocol, &entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || result == nullptr)
            // The service database has no error number of its own; an unknown service
            // reads as the resolver's "no data" answer.
            throw SocketException("InetAddress::getservbyname", rc != 0 ? codeFromErrno(rc) : 11004);
        return static_cast<std::uint16_t>(result->s_port);
    }
}

bool parseIpv6Literal(const std::string& text, in6_addr& out) { return inet_pton(AF_INET6, text.c_str(), &out) == 1; }

// The first answer of the given family, or the resolver's error code.
bool firstAnswer(const char* name, int family, InetAddress& out, int& code) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    const int rc = getaddrinfo(name, nullptr, &hints, &answer);
    const int savedErrno = errno;
    if (rc != 0 || answer == nullptr) {
        if (answer) freeaddrinfo(answer);
        code = rc != 0 ? codeFromResolverError(rc, savedErrno) : kHostNotFound;
        return false;
    }
    if (family == AF_INET6) {
        sockaddr_in6 first;
        std::memcpy(&first, answer->ai_addr, sizeof first);
        first.sin6_port = 0;
        out = InetAddress(first);
    } else {
        sockaddr_in first;
        std::memcpy(&first, answer->ai_addr, sizeof first);
        first.sin_port = 0;
        out = InetAddress(first);
    }
    freeaddrinfo(answer);
    return true;
}

bool familyAllowed(FamilyChoice family, bool ipv6) {
    return ipv6 ? family != FamilyChoice::OnlyIpv4 : family != FamilyChoice::OnlyIpv6;
}

}  // namespace

InetAddress::InetAddress() { addr_.v4 = emptyAddress(); }

InetAddress::InetAddress(const char* text) : InetAddress(text, FamilyChoice::PreferIpv4) {}

InetAddress::InetAddress(const char* text, FamilyChoice family) : InetAddress() {
    const std::string all = text ? text : "";
    std::string host;
    std::string portText;
    bool hasPort = false;
    if (!all.empty() && all.front() == '[') {
        // "[literal]", "[literal]:port": the brackets keep the literal's colons
        // apart from the one before the port.
        const auto close = all.find(']');
        in6_addr literal;
        if (close == std::string::npos || !parseIpv6Literal(all.substr(1, close - 1), literal))
            throw SocketException("InetAddress::hostToAddr", kHostNotFound);
        const std::string rest = all.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') throw SocketException("InetAddress::hostToAddr", kHostNotFound);
        host = all.substr(1, close - 1);
        hasPort = !rest.empty();
        if (hasPort) portText = rest.substr(1);
    } else {
        in6_addr literal;
        const auto colon = all.find(':');
        if (colon != std::string::npos && all.find(':', colon + 1) != std::string::npos &&
            parseIpv6Literal(all, literal)) {
            // A bare IPv6 literal carries no port: its last group is part of the address.
            host = all;
        } else if (colon == std::string::npos) {
            host = all;
        } else {
            host = all.substr(0, colon);
            portText = all.substr(colon + 1);
            hasPort = true;
        }
    }
    if (!hasPort) {
        assignHost(host.c_str(), family);
        return;
    }
    std::uint16_t port = 0;
    try {
        port = toUint16(portText);
    } catch (const quarn::ParseException&) {
        const std::uint16_t servicePort = lookupServicePort(portText.c_str(), "tcp");
        assignHost(host.c_str(), family);
        addr_.v4.sin_port = servicePort;  // the same offset in both families
        return;
    }
    assignHost(host.c_str(), family);
    setPort(port);
}

InetAddress::InetAddress(const char* host, std::uint16_t port) : InetAddress(host, port, FamilyChoice::PreferIpv4) {}

InetAddress::InetAddress(const char* host, std::uint16_t port, FamilyChoice family) : InetAddress() {
    assignHost(host, family);
    setPort(port);
}

InetAddress::InetAddress(const char* host, const char* service, const char* protocol) : InetAddress() {
    const std::uint16_t port = lookupServicePort(service, protocol);
    assignHost(host, FamilyChoice::PreferIpv4);
    addr_.v4.sin_port = port;
}

InetAddress::InetAddress(std::uint32_t address, std::uint16_t port) : InetAddress() { set(address, port); }

InetAddress::InetAddress(const Ipv6Bytes& address, std::uint16_t port) {
    std::memset(&addr_, 0, sizeof addr_);
    addr_.v6.sin6_family = AF_INET6;
    std::memcpy(&addr_.v6.sin6_addr, address.data(), address.size());
    addr_.v6.sin6_port = htons(port);
}

InetAddress::InetAddress(const sockaddr_in& socketAddress) { setSockAddr(socketAddress); }

InetAddress::InetAddress(const sockaddr_in6& socketAddress) {
    std::memset(&addr_, 0, sizeof addr_);
    addr_.v6 = socketAddress;
}

void InetAddress::setSockAddr(const sockaddr_in& socketAddress) {
    std::memset(&addr_, 0, sizeof addr_);
    addr_.v4 = socketAddress;
}

void InetAddress::assignHost(const char* host, FamilyChoice family) {
    const std::uint16_t port = getPort();
    *this = resolveHost(host, family);
    setPort(port);
}

std::uint32_t InetAddress::hostToAddr(const char* name) {
    const char* text = name ? name : "";
    const in_addr_t dotted = inet_addr(text);
    if (dotted != INADDR_NONE) return dotted;
    InetAddress found;
    int code = kHostNotFound;
    if (!firstAnswer(text, AF_INET, found, code)) throw SocketException("InetAddress::hostToAddr", code);
    return found.addr_.v4.sin_addr.s_addr;
}

InetAddress InetAddress::resolveHost(const char* name, FamilyChoice family) {
    std::string bare = name ? name : "";
    // A host field may keep an IPv6 literal in the brackets it was typed with.
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    const char* text = bare.c_str();
    // Dotted text as inet_addr reads it (the IPv4 rule), then an IPv6 literal;
    // neither asks the host database.
    const in_addr_t dotted = inet_addr(text);
    in6_addr literal;
    if (dotted != INADDR_NONE || parseIpv6Literal(text, literal)) {
        const bool ipv6 = dotted == INADDR_NONE;
        if (!familyAllowed(family, ipv6)) throw SocketException("InetAddress::hostToAddr", kNoDataOfThatType);
        if (!ipv6) return InetAddress(ntohl(dotted), 0);
        Ipv6Bytes bytes;
        std::memcpy(bytes.data(), &literal, bytes.size());
        return InetAddress(bytes, 0);
    }
    int order[2] = {AF_INET, AF_INET6};
    int families = 2;
    switch (family) {
        case FamilyChoice::PreferIpv4: break;
        case FamilyChoice::PreferIpv6: order[0] = AF_INET6, order[1] = AF_INET; break;
        case FamilyChoice::OnlyIpv4: families = 1; break;
        case FamilyChoice::OnlyIpv6: order[0] = AF_INET6, families = 1; break;
    }
    // The first family's error is the one the user sees: for the default that is
    // exactly the IPv4 resolver's answer.
    int firstCode = 0;
    for (int i = 0; i < families; ++i) {
        InetAddress found;
        int code = kHostNotFound;
        if (firstAnswer(text, order[i], found, code)) return found;
        if (i == 0) firstCode = code;
    }
    throw SocketException("InetAddress::hostToAddr", firstCode);
}

bool InetAddress::parseNumeric(const std::string& text, InetAddress& out) {
    in_addr v4;
    // inet_pton takes only four decimal octets, unlike inet_addr's octal and short forms.
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        out = InetAddress(ntohl(v4.s_addr), 0);
        return true;
    }
    in6_addr v6;
    if (!parseIpv6Literal(text, v6)) return false;
    Ipv6Bytes bytes;
    std::memcpy(bytes.data(), &v6, bytes.size());
    out = InetAddress(bytes, 0);
    return true;
}

bool InetAddress::isEmpty() const {
    if (!isIpv6()) return addr_.v4.sin_addr.s_addr == 0;
    const Ipv6Bytes bytes = getAddress6();
    for (std::uint8_t b : bytes)
        if (b != 0) return false;
    return true;
}

bool InetAddress::sameAddress(const InetAddress& other) const {
    if (isIpv6() != other.isIpv6()) return false;
    if (!isIpv6()) return addr_.v4.sin_addr.s_addr == other.addr_.v4.sin_addr.s_addr;
    return getAddress6() == other.getAddress6();
}

std::uint32_t InetAddress::getAddress() const { return isIpv6() ? 0 : ntohl(addr_.v4.sin_addr.s_addr); }

Ipv6Bytes InetAddress::getAddress6() const {
    Ipv6Bytes bytes{};
    if (isIpv6()) std::memcpy(bytes.data(), &addr_.v6.sin6_addr, bytes.size());
    return bytes;
}

std::uint16_t InetAddress::getPort() const { return ntohs(isIpv6() ? addr_.v6.sin6_port : addr_.v4.sin_port); }

void InetAddress::setAddress(std::uint32_t address) {
    const std::uint16_t port = addr_.v4.sin_port;  // the same offset in both families
    addr_.v4 = emptyAddress();
    addr_.v4.sin_port = port;
    addr_.v4.sin_addr.s_addr = htonl(address);
}

void InetAddress::setPort(std::uint16_t port) {
    if (isIpv6()) addr_.v6.sin6_port = htons(port);
    else addr_.v4.sin_port = htons(port);
}

void InetAddress::set(std::uint32_t address, std::uint16_t port) {
    setAddress(address);
    setPort(port);
}

socklen_t InetAddress::socketAddressLength() const { return isIpv6() ? sizeof(sockaddr_in6) : sizeof(sockaddr_in); }

std::string InetAddress::toString() const {
    if (isIpv6()) {
        // glibc's inet_ntop writes the RFC 5952 form: lower case, leading zeros
        // dropped, the longest run of two or more zero groups (the first of equal
        // runs) as "::", and ::ffff:a.b.c.d for mapped IPv4.
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, &addr_.v6.sin6_addr, text, sizeof text);
        return text;
    }
    const std::uint32_t a = getAddress();
    return formatString("%d.%d.%d.%d", static_cast<int>(a >> 24), static_cast<int>((a >> 16) & 0xff),
                        static_cast<int>((a >> 8) & 0xff), static_cast<int>(a & 0xff));
}

std::string InetAddress::toEndpointString() const {
    const std::string port = std::to_string(getPort());
    return isIpv6() ? "[" + toString() + "]:" + port : toString() + ":" + port;
}

std::string InetAddress::lookupHostName() const {
    Storage query;
    std::memset(&query, 0, sizeof query);
    if (isIpv6()) {
        query.v6.sin6_family = AF_INET6;
        query.v6.sin6_addr = addr_.v6.sin6_addr;
        query.v6.sin6_scope_id = addr_.v6.sin6_scope_id;
    } else {
        query.v4 = emptyAddress();
        query.v4.sin_addr = addr_.v4.sin_addr;
    }
    char host[NI_MAXHOST];
    const int rc = getnameinfo(&query.any, socketAddressLength(), host, sizeof host, nullptr, 0, NI_NAMEREQD);
    const int savedErrno = errno;
    if (rc != 0) throw SocketException("InetAddress::lookupHostName", codeFromResolverError(rc, savedErrno));
    return host;
}

}  // namespace net
