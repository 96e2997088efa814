#include "packet/NeighborFrame.h"

#include <algorithm>

#include "base/ByteOrder.h"

namespace packet {
namespace {

constexpr std::size_t kIpv6Offset = kEthernetHeaderLength;
constexpr std::size_t kIcmpOffset = kIpv6Offset + 40;
constexpr std::uint8_t kNextHeaderIcmpv6 = 58;
constexpr std::uint8_t kNeighborSolicitationType = 135;
constexpr std::uint8_t kNeighborAdvertisementType = 136;
constexpr std::uint8_t kOptionSourceLinkAddress = 1;
constexpr std::uint8_t kOptionTargetLinkAddress = 2;
constexpr std::uint8_t kLinkHopLimit = 255;
// Type, code, checksum, flags and reserved (4), target (16).
constexpr std::size_t kMessageLength = 24;
constexpr std::size_t kTargetOffset = 8;  // inside the message

// RFC 1071 sum over the IPv6 pseudo-header (source, destination, length,
// next header) and the ICMPv6 message, whose checksum field is zero.
std::uint16_t icmpv6Checksum(const std::uint8_t* ipv6, const std::uint8_t* message, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 8; i < 40; i += 2) sum += wire::loadBe16(ipv6 + i);  // both addresses
    sum += static_cast<std::uint32_t>(length >> 16) + static_cast<std::uint32_t>(length & 0xFFFF);
    sum += kNextHeaderIcmpv6;
    for (std::size_t i = 0; i + 1 < length; i += 2) sum += wire::loadBe16(message + i);
    if (length % 2) sum += static_cast<std::uint32_t>(message[length - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

}  // namespace

net::Ipv6Bytes solicitedNodeAddress(const net::Ipv6Bytes& target) {
    net::Ipv6Bytes group{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xff, 0, 0, 0};
    std::copy(target.begin() + 13, target.end(), group.begin() + 13);
    return group;
}

MacAddress solicitedNodeMac(const net::Ipv6Bytes& target) {
    const net::Ipv6Bytes group = solicitedNodeAddress(target);
    return MacAddress{0x33, 0x33, group[12], group[13], group[14], group[15]};
}

NeighborSolicitation buildNeighborSolicitation(const MacAddress& ownMac, const net::Ipv6Bytes& source,
                                               const net::Ipv6Bytes& target) {
    NeighborSolicitation frame{};
    const MacAddress groupMac = solicitedNodeMac(target);
    std::copy(groupMac.begin(), groupMac.end(), frame.begin());
    std::copy(ownMac.begin(), ownMac.end(), frame.begin() + 6);
    wire::storeBe16(frame.data() + 12, kEthertypeIpv6);

    std::uint8_t* ip = frame.data() + kIpv6Offset;
    ip[0] = 0x60;
    const std::size_t messageLength = kNeighborSolicitationLength - kIcmpOffset;
    wire::storeBe16(ip + 4, static_cast<std::uint16_t>(messageLength));
    ip[6] = kNextHeaderIcmpv6;
    ip[7] = kLinkHopLimit;
    std::copy(source.begin(), source.end(), ip + 8);
    const net::Ipv6Bytes group = solicitedNodeAddress(target);
    std::copy(group.begin(), group.end(), ip + 24);

    std::uint8_t* message = frame.data() + kIcmpOffset;
    message[0] = kNeighborSolicitationType;
    std::copy(target.begin(), target.end(), message + kTargetOffset);
    message[kMessageLength] = kOptionSourceLinkAddress;
    message[kMessageLength + 1] = 1;  // in units of 8 bytes
    std::copy(ownMac.begin(), ownMac.end(), message + kMessageLength + 2);
    wire::storeBe16(message + 2, icmpv6Checksum(ip, message, messageLength));
    return frame;
}

std::optional<MacAddress> matchNeighborAdvertisement(std::span<const std::uint8_t> frame, const net::Ipv6Bytes& target) {
    if (frame.size() < kIcmpOffset + kMessageLength) return std::nullopt;
    if (wire::loadBe16(frame.data() + 12) != kEthertypeIpv6) return std::nullopt;
    const std::uint8_t* ip = frame.data() + kIpv6Offset;
    if ((ip[0] >> 4) != 6 || ip[6] != kNextHeaderIcmpv6 || ip[7] != kLinkHopLimit) return std::nullopt;
    // The message as long as the header says, within what was captured.
    const std::size_t length = std::min<std::size_t>(wire::loadBe16(ip + 4), frame.size() - kIcmpOffset);
    if (length < kMessageLength) return std::nullopt;
    const std::uint8_t* message = frame.data() + kIcmpOffset;
    if (message[0] != kNeighborAdvertisementType || message[1] != 0) return std::nullopt;
    if (!std::equal(target.begin(), target.end(), message + kTargetOffset)) return std::nullopt;

    // Options: type, length in 8-byte units, data; a zero length is malformed.
    for (std::size_t at = kMessageLength; at + 2 <= length;) {
        const std::size_t optionLength = std::size_t{message[at + 1]} * 8;
        if (optionLength == 0 || at + optionLength > length) break;
        if (message[at] == kOptionTargetLinkAddress && optionLength >= 8) {
            MacAddress mac;
            std::copy(message + at + 2, message + at + 8, mac.begin());
            return mac;
        }
        at += optionLength;
    }
    MacAddress sender;
    std::copy(frame.begin() + 6, frame.begin() + 12, sender.begin());
    return sender;
}

}  // namespace packet
