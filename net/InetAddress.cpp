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

}  // namespace

InetAddress::InetAddress() : addr_(emptyAddress()) {}

InetAddress::InetAddress(const char* text) : addr_(emptyAddress()) {
    const std::string all = text ? text : "";
    const auto colon = all.find(':');
    if (colon == std::string::npos) {
        addr_.sin_addr.s_addr = hostToAddr(all.c_str());
        return;
    }
    const std::string host = all.substr(0, colon);
    const std::string portText = all.substr(colon + 1);
    std::uint16_t port = 0;
    try {
        port = toUint16(portText);
    } catch (const quarn::ParseException&) {
        *this = InetAddress(host.c_str(), portText.c_str(), "tcp");
        return;
    }
    *this = InetAddress(host.c_str(), port);
}

InetAddress::InetAddress(const char* host, std::uint16_t port) : addr_(emptyAddress()) {
    addr_.sin_addr.s_addr = hostToAddr(host);
    addr_.sin_port = htons(port);
}

InetAddress::InetAddress(const char* host, const char* service, const char* protocol)
    : addr_(emptyAddress()) {
    addr_.sin_port = lookupServicePort(service, protocol);
    addr_.sin_addr.s_addr = hostToAddr(host);
}

InetAddress::InetAddress(std::uint32_t address, std::uint16_t port) : addr_(emptyAddress()) {
    set(address, port);
}

InetAddress::InetAddress(const sockaddr_in& socketAddress) : addr_(socketAddress) {}

std::uint32_t InetAddress::hostToAddr(const char* name) {
    const char* text = name ? name : "";
    const in_addr_t dotted = inet_addr(text);
    if (dotted != INADDR_NONE) return dotted;

    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    const int rc = getaddrinfo(text, nullptr, &hints, &answer);
    const int savedErrno = errno;
    if (rc != 0 || answer == nullptr) {
        if (answer) freeaddrinfo(answer);
        throw SocketException("InetAddress::hostToAddr", rc != 0 ? codeFromResolverError(rc, savedErrno) : 11001);
    }
    sockaddr_in first;
    std::memcpy(&first, answer->ai_addr, sizeof first);
    freeaddrinfo(answer);
    return first.sin_addr.s_addr;
}

std::uint32_t InetAddress::getAddress() const { return ntohl(addr_.sin_addr.s_addr); }
std::uint16_t InetAddress::getPort() const { return ntohs(addr_.sin_port); }
void InetAddress::setAddress(std::uint32_t address) { addr_.sin_addr.s_addr = htonl(address); }
void InetAddress::setPort(std::uint16_t port) { addr_.sin_port = htons(port); }

void InetAddress::set(std::uint32_t address, std::uint16_t port) {
    setAddress(address);
    setPort(port);
}

std::string InetAddress::toString() const {
    const std::uint32_t a = getAddress();
    return formatString("%d.%d.%d.%d", static_cast<int>(a >> 24), static_cast<int>((a >> 16) & 0xff),
                        static_cast<int>((a >> 8) & 0xff), static_cast<int>(a & 0xff));
}

std::string InetAddress::lookupHostName() const {
    sockaddr_in query = emptyAddress();
    query.sin_addr = addr_.sin_addr;
    char host[NI_MAXHOST];
    const int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&query), sizeof query, host, sizeof host,
                               nullptr, 0, NI_NAMEREQD);
    const int savedErrno = errno;
    if (rc != 0) throw SocketException("InetAddress::lookupHostName", codeFromResolverError(rc, savedErrno));
    return host;
}

}  // namespace net
