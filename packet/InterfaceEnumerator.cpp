#include "packet/InterfaceEnumerator.h"

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "packet/PacketException.h"

namespace packet {

InterfaceEnumerator::~InterfaceEnumerator() { release(); }

void InterfaceEnumerator::release() {
    adapters.clear();
    if (adapterList) pcap_freealldevs(adapterList);
    adapterList = nullptr;
}

void InterfaceEnumerator::refresh() {
    release();
    errorBuffer[0] = '\0';
    if (pcap_findalldevs(&adapterList, errorBuffer) == -1) {
        adapterList = nullptr;
        throw PacketException(errorBuffer);
    }
    for (pcap_if_t* a = adapterList; a != nullptr; a = a->next) adapters.push_back(a);
}

const pcap_if_t* InterfaceEnumerator::getInterface(std::uint32_t index) const {
    if (index >= adapters.size()) throw PacketException("InterfaceEnumerator::getInterface index out of range");
    return adapters[index];
}

std::string InterfaceEnumerator::findAdapterOwning(std::uint32_t address) const {
    return packet::findAdapterOwning(adapterList, address);
}

std::string findAdapterOwning(const pcap_if_t* list, std::uint32_t address) {
    std::string chosen;
    // No early exit: when several adapters own the address, the last one wins.
    for (const pcap_if_t* a = list; a != nullptr; a = a->next) {
        for (const pcap_addr_t* p = a->addresses; p != nullptr; p = p->next) {
            if (p->addr == nullptr || p->addr->sa_family != AF_INET) continue;
            sockaddr_in in;
            std::memcpy(&in, p->addr, sizeof in);
            if (ntohl(in.sin_addr.s_addr) == address && a->name != nullptr) chosen = a->name;
        }
    }
    return chosen;
}

}  // namespace packet
