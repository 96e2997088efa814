#include "net/Socket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "net/SocketException.h"

namespace net {

Socket::Socket(int type, int protocol, int family) {
    handle = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (handle < 0) throw SocketException("Socket::Socket", codeFromErrno(errno));
    open_ = true;
}

Socket::~Socket() {
    try {
        close();
    } catch (...) {
    }
}

void Socket::bind(const InetAddress& local) {
    if (::bind(handle, local.getSockAddr(), local.socketAddressLength()) != 0)
        throw SocketException("Socket::bind", codeFromErrno(errno));
}

void Socket::bindToDevice(const std::string& device) {
    if (::setsockopt(handle, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(), static_cast<socklen_t>(device.size())) != 0)
        throw SocketException("Socket::bindToDevice", codeFromErrno(errno));
}

void Socket::connect(const InetAddress& remote) {
    if (::connect(handle, remote.getSockAddr(), remote.socketAddressLength()) != 0)
        throw SocketException("Socket::connect", codeFromErrno(errno));
    remoteAddress = remote;
    sockaddr_in6 local{};
    socklen_t length = sizeof local;
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        if (local.sin6_family == AF_INET6) {
            localAddress = InetAddress(local);
        } else if (local.sin6_family == AF_INET) {
            sockaddr_in local4;
            std::memcpy(&local4, &local, sizeof local4);
            localAddress = InetAddress(local4);
        }
    }
}

void Socket::close() {
    if (!open_) return;
    const int rc = ::close(handle);
    const int err = errno;
    handle = -1;
    open_ = false;
    if (rc != 0) throw SocketException("Socket::close", codeFromErrno(err));
}

}  // namespace net

SocketLibraryGuard::SocketLibraryGuard(std::uint8_t major, std::uint8_t minor)
    : version_(static_cast<std::uint16_t>(major | (minor << 8))) {}
