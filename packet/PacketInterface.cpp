#include "packet/PacketInterface.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>

#include <algorithm>

#include "net/TextHelpers.h"
#include "packet/AdapterAddress.h"
#include "packet/PacketException.h"

namespace packet {
namespace {

// Closes a handle that has not been handed over yet.
class PendingHandle {
public:
    explicit PendingHandle(pcap_t* h) : h_(h) {}
    ~PendingHandle() {
        if (h_) pcap_close(h_);
    }
    PendingHandle(const PendingHandle&) = delete;
    PendingHandle& operator=(const PendingHandle&) = delete;
    pcap_t* get() const { return h_; }
    pcap_t* release() {
        pcap_t* h = h_;
        h_ = nullptr;
        return h;
    }

private:
    pcap_t* h_;
};

void copyText(char* buffer, const char* text) {
    std::snprintf(buffer, PCAP_ERRBUF_SIZE, "%s", text ? text : "");
}

}  // namespace

void PacketInterface::open(const std::string& adapterName, int snapLength, int readTimeoutMs) {
    close();
    getAdapterMacAddress(adapterName, macAddress);

    errorBuffer[0] = '\0';
    PendingHandle pending(pcap_create(adapterName.c_str(), errorBuffer));
    if (!pending.get()) throw PacketException(errorBuffer);
    pcap_set_snaplen(pending.get(), snapLength);
    // Not promiscuous: the kernel filter below admits only frames to this
    // adapter's own address, so promiscuous mode would gain nothing, and it
    // would let whoever runs the capture switch the adapter into it.
    pcap_set_promisc(pending.get(), 0);
    pcap_set_timeout(pending.get(), readTimeoutMs);
    // Without immediate mode the kernel hands over frames only when a ring block
    // fills or its own time-out fires, which on a quiet link can be never.
    pcap_set_immediate_mode(pending.get(), 1);
    const int status = pcap_activate(pending.get());
    if (status == PCAP_ERROR_PERM_DENIED)
        throw PacketException(missingCapabilityText("capture on " + adapterName));
    if (status < 0) {
        const char* text = pcap_geterr(pending.get());
        copyText(errorBuffer, (text && *text) ? text : pcap_statustostr(status));
        throw PacketException(errorBuffer);
    }

    const int linkType = pcap_datalink(pending.get());
    bareIp = linkType == DLT_RAW || linkType == DLT_IPV4;
    if (linkType != DLT_EN10MB && !bareIp) {
        const char* linkName = pcap_datalink_val_to_name(linkType);
        const char* linkDescription = pcap_datalink_val_to_description(linkType);
        throw PacketException(formatString(
            "PacketInterface::open Failed: adapter %s has link type %s (%s), which carries no Ethernet header",
            adapterName.c_str(), linkName ? linkName : "unknown", linkDescription ? linkDescription : "unknown"));
    }

    // libpcap's own 1 ms time-out does not end a blocking read on a quiet Linux
    // link (the read polls again and again and never returns), so the capture is
    // non-blocking and readPacket waits in poll() itself.
    if (pcap_setnonblock(pending.get(), 1, errorBuffer) != 0) throw PacketException(errorBuffer);
    const int fd = pcap_get_selectable_fd(pending.get());
    if (fd < 0) throw PacketException(formatString("PacketInterface::open Failed: adapter %s cannot be waited on", adapterName.c_str()));

    handle = pending.get();
    selectableFd = fd;
    readTimeout = readTimeoutMs;
    try {
        installKernelFilter(adapterName);
    } catch (...) {
        handle = nullptr;
        throw;
    }
    pending.release();
}

// Keeps the host's other traffic out of the capture ring: only frames coming in
// to this adapter's own address, and only IPv4, ARP and IPv6. read() and the ARP wait
// still check every frame themselves.
void PacketInterface::installKernelFilter(const std::string& adapterName) {
    if (pcap_setdirection(handle, PCAP_D_IN) != 0)
        throw PacketException(formatString("PacketInterface::open Failed: %s: %s", adapterName.c_str(),
                                                pcap_geterr(handle)));
    // A device without Ethernet headers has no hardware addresses to filter on:
    // everything it receives was sent to this end of the point-to-point link.
    // IPv6 brings the neighbour advertisements and the ICMPv6 and TCP replies.
    const std::string expression = bareIp ? std::string("ip or ip6") : formatString(
        "ether dst %02x:%02x:%02x:%02x:%02x:%02x and (ip or arp or ip6)", macAddress[0], macAddress[1], macAddress[2],
        macAddress[3], macAddress[4], macAddress[5]);
    bpf_program program;
    if (pcap_compile(handle, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0)
        throw PacketException(formatString("PacketInterface::open Failed: %s: %s", adapterName.c_str(),
                                                pcap_geterr(handle)));
    const int rc = pcap_setfilter(handle, &program);
    pcap_freecode(&program);
    if (rc != 0)
        throw PacketException(formatString("PacketInterface::open Failed: %s: %s", adapterName.c_str(),
                                                pcap_geterr(handle)));
}

void PacketInterface::close() {
    if (handle == nullptr) return;
    pcap_close(handle);
    handle = nullptr;
    selectableFd = -1;
}

void PacketInterface::sendPacket(const std::uint8_t* frame, int length) {
    if (handle == nullptr) throw PacketException("PacketInterface::sendPacket Failed: Interface not opened");
    if (pcap_sendpacket(handle, frame, length) != 0) throw PacketException(pcap_geterr(handle));
}

bool PacketInterface::readPacket(const pcap_pkthdr*& header, const std::uint8_t*& frame) {
    return readPacket(header, frame, static_cast<std::uint32_t>(readTimeout), -1);
}

bool PacketInterface::readPacket(const pcap_pkthdr*& header, const std::uint8_t*& frame, std::uint32_t waitMs,
                                 int wakeFd) {
    if (handle == nullptr) throw PacketException("PacketInterface::readPacket Failed: Interface not opened");
    pcap_pkthdr* h = nullptr;
    const u_char* data = nullptr;
    int rc = pcap_next_ex(handle, &h, &data);
    if (rc == 0) {
        // Nothing waiting: sleep in the kernel until a frame comes, the wake
        // descriptor is signalled, or the time is up.
        pollfd waitFor[2] = {{selectableFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int timeout = static_cast<int>(std::min<std::uint32_t>(waitMs, 1u << 30));
        const int ready = ::poll(waitFor, wakeFd >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR) throw PacketException("PacketInterface::readPacket Failed: Error");
        if (ready > 0 && (waitFor[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) rc = pcap_next_ex(handle, &h, &data);
    }
    if (rc < 0) throw PacketException("PacketInterface::readPacket Failed: Error");
    if (rc == 0) return false;
    header = h;
    frame = data;
    return true;
}

std::size_t PacketInterface::discardWaiting() {
    if (handle == nullptr) return 0;
    std::size_t dropped = 0;
    pcap_pkthdr* h = nullptr;
    const u_char* data = nullptr;
    // Non-blocking: an empty ring ends the loop at once.
    while (dropped < kMaxDiscard && pcap_next_ex(handle, &h, &data) == 1) ++dropped;
    return dropped;
}

void PacketInterface::getMacAddress(std::uint8_t out[6]) const { std::memcpy(out, macAddress, 6); }

}  // namespace packet
