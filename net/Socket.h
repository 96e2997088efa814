// A thin IPv4 or IPv6 socket wrapper. The route lookup uses a connected datagram socket
// to learn which local address the system would use toward a destination.
#pragma once

#include <cstdint>
#include <string>

#include <sys/socket.h>

#include "net/InetAddress.h"

namespace net {

class Socket {
public:
    // Opens an AF_INET (or the given family's) socket; throws SocketException "Socket::Socket".
    Socket(int type, int protocol, int family = AF_INET);
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Throws SocketException "Socket::connect"; records both ends on success.
    void connect(const InetAddress& remote);
    // Before connect: the local address to send from (it must be one of this
    // host's). Throws SocketException "Socket::bind".
    void bind(const InetAddress& local);
    // Before connect: only this device's routes. Throws SocketException "Socket::bindToDevice".
    void bindToDevice(const std::string& device);
    InetAddress getLocalAddress() const { return localAddress; }
    InetAddress getRemoteAddress() const { return remoteAddress; }
    bool isOpen() const { return open_; }
    // Closes once; a second call does nothing. Throws SocketException "Socket::close".
    void close();

private:
    int handle = -1;
    InetAddress remoteAddress;
    InetAddress localAddress;
    bool open_ = false;
};

}  // namespace net

// Starts and ends the socket library for the process. Linux sockets need no
// start-up, so this does nothing and never raises.
class SocketLibraryGuard {
public:
    SocketLibraryGuard(std::uint8_t major, std::uint8_t minor);
    ~SocketLibraryGuard() = default;
    SocketLibraryGuard(const SocketLibraryGuard&) = delete;
    SocketLibraryGuard& operator=(const SocketLibraryGuard&) = delete;

    std::uint16_t requestedVersion() const { return version_; }

private:
    std::uint16_t version_;
};
