// The capture wrapper: one libpcap handle on one adapter, opened for the
// engine's needs (snap length 2048, not promiscuous, 1 ms read time-out, immediate
// delivery, incoming IPv4 and ARP frames to this adapter only).
//
//   packet::PacketInterface capture;
//   capture.open("eth0", 2048, 1);
//   capture.sendPacket(frame, 54);
//   const pcap_pkthdr* header; const std::uint8_t* bytes;
//   if (capture.readPacket(header, bytes)) use(bytes, header->caplen);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <pcap/pcap.h>

namespace packet {

class PacketInterface {
public:
    PacketInterface() = default;
    ~PacketInterface() { close(); }
    PacketInterface(const PacketInterface&) = delete;
    PacketInterface& operator=(const PacketInterface&) = delete;

    // Learns the adapter's hardware address, then opens the capture. Ethernet
    // devices and devices that carry bare IP packets (tun, WireGuard: link types
    // RAW and IPV4) are taken. Throws PacketException: the hardware-address
    // errors, the library's own text, or, for any other link type, a text naming
    // the adapter and its link type.
    void open(const std::string& adapterName, int snapLength, int readTimeoutMs);
    // Safe to call again, and on a capture that never opened.
    void close();
    bool isOpen() const { return handle != nullptr; }
    // Frames on this device are bare IPv4 packets, with no Ethernet header.
    bool carriesBareIp() const { return bareIp; }

    // Throws "PacketInterface::sendPacket Failed: Interface not opened" or the library's text.
    void sendPacket(const std::uint8_t* frame, int length);
    // True with the next frame (valid until the next read or close); false when
    // the 1 ms time-out passed. Throws "PacketInterface::readPacket Failed: ..."
    bool readPacket(const pcap_pkthdr*& header, const std::uint8_t*& frame);
    // The same, waiting up to waitMs for a frame in one poll that also ends as
    // soon as wakeFd (when >= 0) becomes readable.
    bool readPacket(const pcap_pkthdr*& header, const std::uint8_t*& frame, std::uint32_t waitMs, int wakeFd);
    // Drops what the capture ring already holds, at most kMaxDiscard frames (a link
    // that delivers faster than they are dropped must not hold up the caller), and
    // never waits. Returns how many went; a failing capture is left to the next read.
    static constexpr std::size_t kMaxDiscard = 8192;
    std::size_t discardWaiting();
    void getMacAddress(std::uint8_t out[6]) const;
    // Readable when a frame waits; -1 while closed.
    int descriptor() const { return selectableFd; }

private:
    void installKernelFilter(const std::string& adapterName);

    pcap_t* handle = nullptr;                 // null until open succeeds and after close
    int selectableFd = -1;                    // the capture's descriptor, polled by readPacket
    int readTimeout = 1;                      // how long readPacket waits for a frame, ms
    char errorBuffer[PCAP_ERRBUF_SIZE] = {};  // the library's text of the last failed open
    std::uint8_t macAddress[6] = {};          // the adapter's own hardware address
    bool bareIp = false;                      // link type RAW or IPV4
};

}  // namespace packet
