#include "packet/AdapterAddress.h"

#include <cstring>

#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "packet/PacketException.h"

namespace packet {
namespace {

// An AF_INET datagram socket is the kernel's handle for interface queries.
class QuerySocket {
public:
    QuerySocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~QuerySocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    QuerySocket(const QuerySocket&) = delete;
    QuerySocket& operator=(const QuerySocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

bool fillRequest(const std::string& name, ifreq& request) {
    std::memset(&request, 0, sizeof request);
    if (name.empty() || name.size() >= IFNAMSIZ || name.find('/') != std::string::npos) return false;
    std::memcpy(request.ifr_name, name.c_str(), name.size() + 1);
    return true;
}

}  // namespace

void getAdapterMacAddress(const std::string& adapterName, std::uint8_t out[6]) {
    ifreq request;
    if (!fillRequest(adapterName, request) || ::if_nametoindex(adapterName.c_str()) == 0)
        throw PacketException("Unable to open the adapter");
    QuerySocket query;
    if (query.fd() < 0) throw PacketException("Unable to open the adapter");
    if (::ioctl(query.fd(), SIOCGIFHWADDR, &request) != 0)
        throw PacketException("Error retrieving the MAC address of the adapter");
    std::memcpy(out, request.ifr_hwaddr.sa_data, 6);
}

bool adapterUsesArp(const std::string& adapterName) {
    ifreq request;
    if (!fillRequest(adapterName, request)) return true;
    QuerySocket query;
    if (query.fd() < 0) return true;
    if (::ioctl(query.fd(), SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & (IFF_NOARP | IFF_LOOPBACK)) != 0)
        return false;
    if (!fillRequest(adapterName, request)) return true;
    if (::ioctl(query.fd(), SIOCGIFHWADDR, &request) == 0 && request.ifr_hwaddr.sa_family == ARPHRD_LOOPBACK)
        return false;
    return true;
}

bool adapterIsLoopback(const std::string& adapterName) {
    ifreq request;
    if (!fillRequest(adapterName, request)) return false;
    QuerySocket query;
    return query.fd() >= 0 && ::ioctl(query.fd(), SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK) != 0;
}

}  // namespace packet
