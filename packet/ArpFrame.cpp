#include "packet/ArpFrame.h"

#include <algorithm>

#include "base/ByteOrder.h"

namespace packet {
namespace {

constexpr std::size_t kEthertypeOffset = 12;
constexpr std::size_t kHardwareTypeOffset = 14;
constexpr std::size_t kProtocolTypeOffset = 16;
constexpr std::size_t kHardwareLengthOffset = 18;
constexpr std::size_t kProtocolLengthOffset = 19;
constexpr std::size_t kOperationOffset = 20;
constexpr std::size_t kSenderMacOffset = 22;
constexpr std::size_t kSenderAddressOffset = 28;
constexpr std::size_t kTargetMacOffset = 32;
constexpr std::size_t kTargetAddressOffset = 38;

constexpr std::uint16_t kHardwareTypeEthernet = 1;
constexpr std::uint16_t kOperationRequest = 1;
constexpr std::uint16_t kOperationReply = 2;

using wire::loadBe16;
using wire::loadBe32;
using wire::storeBe16;
using wire::storeBe32;

}  // namespace

ArpFrame buildArpRequest(const MacAddress& ownMac, std::uint32_t senderAddress, std::uint32_t targetAddress) {
    ArpFrame f{};
    std::fill_n(f.begin(), 6, std::uint8_t{0xff});
    std::copy(ownMac.begin(), ownMac.end(), f.begin() + 6);
    storeBe16(&f[kEthertypeOffset], kEthertypeArp);
    storeBe16(&f[kHardwareTypeOffset], kHardwareTypeEthernet);
    storeBe16(&f[kProtocolTypeOffset], kEthertypeIpv4);
    f[kHardwareLengthOffset] = 6;
    f[kProtocolLengthOffset] = 4;
    storeBe16(&f[kOperationOffset], kOperationRequest);
    std::copy(ownMac.begin(), ownMac.end(), f.begin() + kSenderMacOffset);
    storeBe32(&f[kSenderAddressOffset], senderAddress);
    // The target hardware address (offset 32) stays zero: it is what we ask for.
    static_assert(kTargetMacOffset + 6 == kTargetAddressOffset);
    storeBe32(&f[kTargetAddressOffset], targetAddress);
    return f;
}

std::optional<MacAddress> matchArpReply(std::span<const std::uint8_t> frame, std::uint32_t senderAddress,
                                        std::uint32_t targetAddress) {
    if (frame.size() < kArpFrameLength) return std::nullopt;
    const std::uint8_t* f = frame.data();
    if (loadBe16(f + kEthertypeOffset) != kEthertypeArp) return std::nullopt;
    if (loadBe16(f + kOperationOffset) != kOperationReply) return std::nullopt;
    // The reply comes from the address we asked for and is meant for the one that asked.
    if (loadBe32(f + kSenderAddressOffset) != targetAddress) return std::nullopt;
    if (loadBe32(f + kTargetAddressOffset) != senderAddress) return std::nullopt;
    MacAddress mac{};
    std::copy_n(f + kSenderMacOffset, mac.size(), mac.begin());
    return mac;
}

}  // namespace packet
