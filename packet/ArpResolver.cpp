#include "packet/ArpResolver.h"

#include <algorithm>

#include "base/MillisecondTimer.h"
#include "packet/ArpFrame.h"
#include "packet/NeighborFrame.h"
#include "packet/PacketInterface.h"

namespace packet {

bool ArpResolver::resolve(net::InetAddress sender, net::InetAddress target, std::uint8_t macOut[6]) {
    if (target.isIpv6()) return solicit(sender, target, macOut);
    MacAddress ownMac{};
    capture_->getMacAddress(ownMac.data());
    const ArpFrame request = buildArpRequest(ownMac, sender.getAddress(), target.getAddress());
    // Until the kernel filter was in place the ring took every frame of the link;
    // a full ring would drop the reply that comes within a millisecond.
    capture_->discardWaiting();
    capture_->sendPacket(request.data(), static_cast<int>(request.size()));

    const MillisecondTimer wait(kReplyWaitMs);
    // Each read waits for a frame at most the time left, so the timer bounds the loop.
    while (!wait.expired()) {
        const pcap_pkthdr* header = nullptr;
        const std::uint8_t* frame = nullptr;
        if (!capture_->readPacket(header, frame, wait.remaining(), -1)) continue;
        const auto mac = matchArpReply({frame, header->caplen}, sender.getAddress(), target.getAddress());
        if (!mac) continue;
        std::copy(mac->begin(), mac->end(), macOut);
        return true;
    }
    return false;
}

bool ArpResolver::solicit(const net::InetAddress& sender, const net::InetAddress& target, std::uint8_t macOut[6]) {
    MacAddress ownMac{};
    capture_->getMacAddress(ownMac.data());
    const net::Ipv6Bytes wanted = target.getAddress6();
    const NeighborSolicitation request = buildNeighborSolicitation(ownMac, sender.getAddress6(), wanted);
    capture_->discardWaiting();
    capture_->sendPacket(request.data(), static_cast<int>(request.size()));

    const MillisecondTimer wait(kReplyWaitMs);
    while (!wait.expired()) {
        const pcap_pkthdr* header = nullptr;
        const std::uint8_t* frame = nullptr;
        if (!capture_->readPacket(header, frame, wait.remaining(), -1)) continue;
        const auto mac = matchNeighborAdvertisement({frame, header->caplen}, wanted);
        if (!mac) continue;
        std::copy(mac->begin(), mac->end(), macOut);
        return true;
    }
    return false;
}

}  // namespace packet
