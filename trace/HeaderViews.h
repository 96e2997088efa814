// Thin, non-owning views over IPv4, IPv6, TCP and ICMP header bytes. Every field is
// big-endian on the wire and is loaded and stored through memcpy-free byte
// arithmetic, so a view over any byte span (aligned or not) is well defined.
// The length is checked once, when a view is made: `over()` refuses a span too
// short for the fields the view offers, so a reader of received packets cannot
// reach past the bytes that the read delivered.
//
//   auto ip = ConstIpv4Header::over(buffer.bytes());     // std::nullopt when < 20 bytes
//   if (ip && ip->protocol().get() == 6) { auto payload = ip->payload(); ... }
//
//   Ipv4Header out(std::span<std::uint8_t, 20>(frame.data(), 20));
//   out.timeToLive().set(5);                              // setters return the value read back
//
// Each view is a template over the byte type: the `Const...` aliases read
// received packets, the plain names also write (the probe builder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

#include "base/ByteOrder.h"

namespace wire {

template <typename Byte>
inline constexpr bool kWritable = !std::is_const_v<Byte>;

// One header field of 8, 16 or 32 bits. Reads convert from network order,
// writes to it; set() returns the value read back.
template <typename Byte>
class Field8 {
public:
    explicit Field8(std::span<Byte, 1> bytes) : bytes_(bytes) {}
    std::uint8_t get() const { return bytes_[0]; }
    std::uint8_t set(std::uint8_t v) const
        requires kWritable<Byte>
    {
        bytes_[0] = v;
        return get();
    }

private:
    std::span<Byte, 1> bytes_;
};

template <typename Byte>
class Field16 {
public:
    explicit Field16(std::span<Byte, 2> bytes) : bytes_(bytes) {}
    std::uint16_t get() const { return loadBe16(bytes_.data()); }
    std::uint16_t set(std::uint16_t v) const
        requires kWritable<Byte>
    {
        storeBe16(bytes_.data(), v);
        return get();
    }

private:
    std::span<Byte, 2> bytes_;
};

template <typename Byte>
class Field32 {
public:
    explicit Field32(std::span<Byte, 4> bytes) : bytes_(bytes) {}
    std::uint32_t get() const { return loadBe32(bytes_.data()); }
    std::uint32_t set(std::uint32_t v) const
        requires kWritable<Byte>
    {
        storeBe32(bytes_.data(), v);
        return get();
    }

private:
    std::span<Byte, 4> bytes_;
};

}  // namespace wire

// The IPv4 header. over() needs the 20 fixed bytes; the span may go on past
// them (options, the transport header), which payload() hands out only when
// the header length field points inside it.
template <typename Byte>
class Ipv4HeaderT {
public:
    static constexpr std::size_t kLength = 20;
    static constexpr std::size_t kVersionIhlOffset = 0;
    static constexpr std::size_t kTypeOfServiceOffset = 1;
    static constexpr std::size_t kTotalLengthOffset = 2;
    static constexpr std::size_t kIdentificationOffset = 4;
    static constexpr std::size_t kFlagsOffset = 6;
    static constexpr std::size_t kTtlOffset = 8;
    static constexpr std::size_t kProtocolOffset = 9;
    static constexpr std::size_t kChecksumOffset = 10;
    static constexpr std::size_t kSourceOffset = 12;
    static constexpr std::size_t kDestinationOffset = 16;
    static constexpr std::uint16_t kDontFragment = 0x4000;
    static constexpr std::uint16_t kMoreFragments = 0x2000;

    explicit Ipv4HeaderT(std::span<Byte, kLength> bytes) : bytes_(bytes) {}
    static std::optional<Ipv4HeaderT> over(std::span<Byte> bytes) {
        if (bytes.size() < kLength) return std::nullopt;
        return Ipv4HeaderT(bytes, 0);
    }

    wire::Field8<Byte> versionAndIhl() const { return f8(kVersionIhlOffset); }
    wire::Field8<Byte> typeOfService() const { return f8(kTypeOfServiceOffset); }
    wire::Field16<Byte> totalLength() const { return f16(kTotalLengthOffset); }
    wire::Field16<Byte> identification() const { return f16(kIdentificationOffset); }
    wire::Field16<Byte> flagsAndFragmentOffset() const { return f16(kFlagsOffset); }
    wire::Field8<Byte> timeToLive() const { return f8(kTtlOffset); }
    wire::Field8<Byte> protocol() const { return f8(kProtocolOffset); }
    wire::Field16<Byte> checksum() const { return f16(kChecksumOffset); }
    // Addresses as numbers, first octet in the most significant byte.
    wire::Field32<Byte> source() const { return f32(kSourceOffset); }
    wire::Field32<Byte> destination() const { return f32(kDestinationOffset); }

    std::uint8_t version() const { return static_cast<std::uint8_t>(bytes_[0] >> 4); }
    std::uint8_t setVersion(std::uint8_t v) const
        requires wire::kWritable<Byte>
    {
        bytes_[0] = static_cast<std::uint8_t>((bytes_[0] & 0x0F) | ((v & 0x0F) << 4));
        return version();
    }
    // Header length in 32-bit words (IHL).
    std::uint8_t headerLength() const { return static_cast<std::uint8_t>(bytes_[0] & 0x0F); }
    std::uint8_t setHeaderLength(std::uint8_t words) const
        requires wire::kWritable<Byte>
    {
        bytes_[0] = static_cast<std::uint8_t>((bytes_[0] & 0xF0) | (words & 0x0F));
        return headerLength();
    }
    std::size_t headerLengthBytes() const { return std::size_t{headerLength()} * 4; }
    bool dontFragment() const { return (flagsAndFragmentOffset().get() & kDontFragment) != 0; }
    bool setDontFragment(bool on) const
        requires wire::kWritable<Byte>
    {
        return setFlag(kDontFragment, on) != 0;
    }
    bool moreFragments() const { return (flagsAndFragmentOffset().get() & kMoreFragments) != 0; }
    bool setMoreFragments(bool on) const
        requires wire::kWritable<Byte>
    {
        return setFlag(kMoreFragments, on) != 0;
    }

    // The bytes behind the header (options skipped), or nothing when the header
    // length is below 5 words or points past the end of the span.
    std::optional<std::span<Byte>> payload() const {
        const std::size_t start = headerLengthBytes();
        if (start < kLength || start > bytes_.size()) return std::nullopt;
        return bytes_.subspan(start);
    }
    std::span<Byte> bytes() const { return bytes_; }

private:
    Ipv4HeaderT(std::span<Byte> bytes, int) : bytes_(bytes) {}
    wire::Field8<Byte> f8(std::size_t o) const { return wire::Field8<Byte>(bytes_.subspan(o).template first<1>()); }
    wire::Field16<Byte> f16(std::size_t o) const { return wire::Field16<Byte>(bytes_.subspan(o).template first<2>()); }
    wire::Field32<Byte> f32(std::size_t o) const { return wire::Field32<Byte>(bytes_.subspan(o).template first<4>()); }
    std::uint16_t setFlag(std::uint16_t mask, bool on) const {
        const std::uint16_t v = flagsAndFragmentOffset().get();
        return flagsAndFragmentOffset().set(on ? static_cast<std::uint16_t>(v | mask)
                                               : static_cast<std::uint16_t>(v & ~mask)) &
               mask;
    }

    std::span<Byte> bytes_;
};

// The fixed 40-byte IPv6 header. over() needs all 40 bytes; payload() is what
// follows them (extension headers are not walked: the engine sends none, and a
// reply that carries one is not an answer it looks for).
template <typename Byte>
class Ipv6HeaderT {
public:
    static constexpr std::size_t kLength = 40;
    static constexpr std::size_t kVersionClassFlowOffset = 0;
    static constexpr std::size_t kPayloadLengthOffset = 4;
    static constexpr std::size_t kNextHeaderOffset = 6;
    static constexpr std::size_t kHopLimitOffset = 7;
    static constexpr std::size_t kSourceOffset = 8;
    static constexpr std::size_t kDestinationOffset = 24;
    static constexpr std::size_t kAddressLength = 16;
    static constexpr std::uint32_t kFlowLabelMask = 0x000FFFFFu;

    explicit Ipv6HeaderT(std::span<Byte, kLength> bytes) : bytes_(bytes) {}
    static std::optional<Ipv6HeaderT> over(std::span<Byte> bytes) {
        if (bytes.size() < kLength) return std::nullopt;
        return Ipv6HeaderT(bytes, 0);
    }

    // Version (4 bits), traffic class (8) and flow label (20) in one word.
    wire::Field32<Byte> versionClassFlow() const { return f32(kVersionClassFlowOffset); }
    wire::Field16<Byte> payloadLength() const { return f16(kPayloadLengthOffset); }
    wire::Field8<Byte> nextHeader() const { return f8(kNextHeaderOffset); }
    wire::Field8<Byte> hopLimit() const { return f8(kHopLimitOffset); }
    std::span<Byte, kAddressLength> source() const { return bytes_.subspan(kSourceOffset).template first<kAddressLength>(); }
    std::span<Byte, kAddressLength> destination() const {
        return bytes_.subspan(kDestinationOffset).template first<kAddressLength>();
    }

    std::uint8_t version() const { return static_cast<std::uint8_t>(bytes_[0] >> 4); }
    std::uint32_t flowLabel() const { return versionClassFlow().get() & kFlowLabelMask; }

    std::span<Byte> payload() const { return bytes_.subspan(kLength); }
    std::span<Byte> bytes() const { return bytes_; }

private:
    Ipv6HeaderT(std::span<Byte> bytes, int) : bytes_(bytes) {}
    wire::Field8<Byte> f8(std::size_t o) const { return wire::Field8<Byte>(bytes_.subspan(o).template first<1>()); }
    wire::Field16<Byte> f16(std::size_t o) const { return wire::Field16<Byte>(bytes_.subspan(o).template first<2>()); }
    wire::Field32<Byte> f32(std::size_t o) const { return wire::Field32<Byte>(bytes_.subspan(o).template first<4>()); }

    std::span<Byte> bytes_;
};

// The 20-byte TCP header without options.
template <typename Byte>
class TcpHeaderT {
public:
    static constexpr std::size_t kLength = 20;
    static constexpr std::size_t kSourcePortOffset = 0;
    static constexpr std::size_t kDestinationPortOffset = 2;
    static constexpr std::size_t kSequenceOffset = 4;
    static constexpr std::size_t kAckOffset = 8;
    static constexpr std::size_t kDataOffsetOffset = 12;
    static constexpr std::size_t kFlagsOffset = 13;
    static constexpr std::size_t kWindowOffset = 14;
    static constexpr std::size_t kChecksumOffset = 16;
    static constexpr std::size_t kUrgentOffset = 18;
    static constexpr std::uint8_t kSyn = 0x02;
    static constexpr std::uint8_t kRst = 0x04;
    static constexpr std::uint8_t kAck = 0x10;

    explicit TcpHeaderT(std::span<Byte, kLength> bytes) : bytes_(bytes) {}
    static std::optional<TcpHeaderT> over(std::span<Byte> bytes) {
        if (bytes.size() < kLength) return std::nullopt;
        return TcpHeaderT(bytes.template first<kLength>());
    }

    wire::Field16<Byte> sourcePort() const { return f16(kSourcePortOffset); }
    wire::Field16<Byte> destinationPort() const { return f16(kDestinationPortOffset); }
    wire::Field32<Byte> sequence() const { return f32(kSequenceOffset); }
    wire::Field32<Byte> acknowledgement() const { return f32(kAckOffset); }
    wire::Field8<Byte> dataOffsetAndReserved() const { return f8(kDataOffsetOffset); }
    wire::Field8<Byte> flags() const { return f8(kFlagsOffset); }
    wire::Field16<Byte> window() const { return f16(kWindowOffset); }
    wire::Field16<Byte> checksum() const { return f16(kChecksumOffset); }
    wire::Field16<Byte> urgentPointer() const { return f16(kUrgentOffset); }

    // Header length in 32-bit words.
    std::uint8_t dataOffset() const { return static_cast<std::uint8_t>(bytes_[kDataOffsetOffset] >> 4); }
    std::uint8_t setDataOffset(std::uint8_t words) const
        requires wire::kWritable<Byte>
    {
        Byte& b = bytes_[kDataOffsetOffset];
        b = static_cast<std::uint8_t>((b & 0x0F) | ((words & 0x0F) << 4));
        return dataOffset();
    }
    bool syn() const { return flag(kSyn); }
    bool rst() const { return flag(kRst); }
    bool ack() const { return flag(kAck); }
    bool setSyn(bool on) const
        requires wire::kWritable<Byte>
    {
        return setFlag(kSyn, on);
    }
    bool setRst(bool on) const
        requires wire::kWritable<Byte>
    {
        return setFlag(kRst, on);
    }
    bool setAck(bool on) const
        requires wire::kWritable<Byte>
    {
        return setFlag(kAck, on);
    }

    std::span<Byte, kLength> bytes() const { return bytes_; }

private:
    wire::Field8<Byte> f8(std::size_t o) const { return wire::Field8<Byte>(bytes_.subspan(o).template first<1>()); }
    wire::Field16<Byte> f16(std::size_t o) const { return wire::Field16<Byte>(bytes_.subspan(o).template first<2>()); }
    wire::Field32<Byte> f32(std::size_t o) const { return wire::Field32<Byte>(bytes_.subspan(o).template first<4>()); }
    bool flag(std::uint8_t mask) const { return (bytes_[kFlagsOffset] & mask) != 0; }
    bool setFlag(std::uint8_t mask, bool on) const {
        const std::uint8_t v = flags().get();
        return (flags().set(on ? static_cast<std::uint8_t>(v | mask) : static_cast<std::uint8_t>(v & ~mask)) & mask) != 0;
    }

    std::span<Byte, kLength> bytes_;
};

// The start of a TCP header as an ICMP error quotes it: routers need quote only
// the first 8 bytes of the datagram behind its IPv4 header, so this view offers
// the ports and the sequence number and nothing beyond them.
class QuotedTcpHeader {
public:
    static constexpr std::size_t kLength = 8;

    static std::optional<QuotedTcpHeader> over(std::span<const std::uint8_t> bytes) {
        if (bytes.size() < kLength) return std::nullopt;
        return QuotedTcpHeader(bytes.first<kLength>());
    }
    wire::Field16<const std::uint8_t> sourcePort() const { return wire::Field16<const std::uint8_t>(bytes_.subspan<0, 2>()); }
    wire::Field16<const std::uint8_t> destinationPort() const {
        return wire::Field16<const std::uint8_t>(bytes_.subspan<2, 2>());
    }
    wire::Field32<const std::uint8_t> sequence() const { return wire::Field32<const std::uint8_t>(bytes_.subspan<4, 4>()); }

private:
    explicit QuotedTcpHeader(std::span<const std::uint8_t, kLength> bytes) : bytes_(bytes) {}
    std::span<const std::uint8_t, kLength> bytes_;
};

// An ICMP message: type, code and checksum, the 4 bytes that follow them, and
// for error messages the quoted datagram from byte 8 on.
template <typename Byte>
class IcmpHeaderT {
public:
    static constexpr std::size_t kLength = 8;
    static constexpr std::size_t kQuoteOffset = 8;
    static constexpr std::uint8_t kDestinationUnreachable = 3;
    static constexpr std::uint8_t kSourceQuench = 4;
    static constexpr std::uint8_t kRedirect = 5;
    static constexpr std::uint8_t kTimeExceeded = 11;

    static std::optional<IcmpHeaderT> over(std::span<Byte> bytes) {
        if (bytes.size() < kLength) return std::nullopt;
        return IcmpHeaderT(bytes);
    }

    wire::Field8<Byte> type() const { return wire::Field8<Byte>(bytes_.template subspan<0, 1>()); }
    wire::Field8<Byte> code() const { return wire::Field8<Byte>(bytes_.template subspan<1, 1>()); }
    wire::Field16<Byte> checksum() const { return wire::Field16<Byte>(bytes_.template subspan<2, 2>()); }

    // The quoted datagram: its IPv4 header first.
    std::span<Byte> quoted() const { return bytes_.subspan(kQuoteOffset); }
    // Where the quoted TCP header starts, counted from the start of this
    // message: 8 + quoted IHL x 4. Nothing when not even the quoted header's
    // first byte was delivered.
    std::optional<std::size_t> quotedTcpOffset() const {
        if (bytes_.size() <= kQuoteOffset) return std::nullopt;
        return kQuoteOffset + std::size_t{static_cast<std::uint8_t>(bytes_[kQuoteOffset] & 0x0F)} * 4;
    }
    std::span<Byte> bytes() const { return bytes_; }

private:
    explicit IcmpHeaderT(std::span<Byte> bytes) : bytes_(bytes) {}
    std::span<Byte> bytes_;
};

// ICMPv6 (RFC 4443) has the same 8-byte frame as ICMP, IcmpHeaderT reads it; these
// are its error types, and behind them the quoted packet starts with its IPv6 header.
namespace icmpv6 {
constexpr std::uint8_t kDestinationUnreachable = 1;
constexpr std::uint8_t kPacketTooBig = 2;
constexpr std::uint8_t kTimeExceeded = 3;
constexpr std::uint8_t kNeighborSolicitation = 135;
constexpr std::uint8_t kNeighborAdvertisement = 136;
}  // namespace icmpv6

// The 12 bytes that the TCP checksum covers in front of the TCP header; never sent.
template <typename Byte>
class TcpPseudoHeaderT {
public:
    static constexpr std::size_t kLength = 12;

    explicit TcpPseudoHeaderT(std::span<Byte, kLength> bytes) : bytes_(bytes) {}

    wire::Field32<Byte> source() const { return wire::Field32<Byte>(bytes_.template subspan<0, 4>()); }
    wire::Field32<Byte> destination() const { return wire::Field32<Byte>(bytes_.template subspan<4, 4>()); }
    wire::Field8<Byte> zero() const { return wire::Field8<Byte>(bytes_.template subspan<8, 1>()); }
    wire::Field8<Byte> protocol() const { return wire::Field8<Byte>(bytes_.template subspan<9, 1>()); }
    wire::Field16<Byte> tcpLength() const { return wire::Field16<Byte>(bytes_.template subspan<10, 2>()); }

private:
    std::span<Byte, kLength> bytes_;
};

using Ipv4Header = Ipv4HeaderT<std::uint8_t>;
using ConstIpv4Header = Ipv4HeaderT<const std::uint8_t>;
using Ipv6Header = Ipv6HeaderT<std::uint8_t>;
using ConstIpv6Header = Ipv6HeaderT<const std::uint8_t>;
using TcpHeader = TcpHeaderT<std::uint8_t>;
using ConstTcpHeader = TcpHeaderT<const std::uint8_t>;
using IcmpHeader = IcmpHeaderT<std::uint8_t>;
using ConstIcmpHeader = IcmpHeaderT<const std::uint8_t>;
using TcpPseudoHeader = TcpPseudoHeaderT<std::uint8_t>;
using ConstTcpPseudoHeader = TcpPseudoHeaderT<const std::uint8_t>;
