// The capture library's adapter list, read once and walked by index.
//
//   packet::InterfaceEnumerator adapters;
//   adapters.refresh();
//   std::string name = adapters.findAdapterOwning(local.getAddress());
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pcap/pcap.h>

namespace packet {

class InterfaceEnumerator {
public:
    InterfaceEnumerator() = default;
    ~InterfaceEnumerator();
    InterfaceEnumerator(const InterfaceEnumerator&) = delete;
    InterfaceEnumerator& operator=(const InterfaceEnumerator&) = delete;

    // Reads the list anew; throws PacketException with the library's text.
    void refresh();
    std::uint32_t getInterfaceCount() const { return static_cast<std::uint32_t>(adapters.size()); }
    // Throws PacketException "InterfaceEnumerator::getInterface index out of range".
    const pcap_if_t* getInterface(std::uint32_t index) const;
    // The last adapter in list order with an IPv4 address equal to address (host
    // byte order), or "" when none owns it.
    std::string findAdapterOwning(std::uint32_t address) const;

private:
    void release();

    pcap_if_t* adapterList = nullptr;     // owned; freed by refresh and the destructor
    std::vector<pcap_if_t*> adapters;     // every record of adapterList, in list order
    char errorBuffer[PCAP_ERRBUF_SIZE] = {};
};

// The same walk over any adapter chain (a hand-built one in tests).
std::string findAdapterOwning(const pcap_if_t* list, std::uint32_t address);

}  // namespace packet
