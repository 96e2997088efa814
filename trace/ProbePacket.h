// The one packet the engine sends: a 40-byte IPv4 + TCP SYN probe with no
// payload, and the reset that follows a SYN/ACK. The raw packet interface adds
// the 14-byte Ethernet II header in front (54 bytes on the wire).
//
//   seedProbeRandom(kernelRandomSeed());   // once per run, on its thread
//   ProbePacket probe;
//   buildProbePacket(probe, destination, source, ttl, false);
//   packetInterface.send(probe.data(), ProbePacket::kLength);
//
// Ports and sequence numbers come from a per-thread generator with the ranges
// of the C library's rand() (0..32767): source port rand() + 8192, sequence
// rand() x 32768 + rand(). Each run seeds it on its own worker thread from the
// kernel's random source, so two runs started in the same second (two helpers,
// a port test beside a trace to the same server) draw different ports and
// sequence numbers, and neither can take the other's answers for its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/InetAddress.h"
#include "trace/HeaderViews.h"

struct ProbePacket {
    static constexpr std::size_t kLength = 40;
    static constexpr std::size_t kIpLength = 20;
    static constexpr std::size_t kTcpOffset = 20;

    std::array<std::uint8_t, kLength> bytes{};

    const std::uint8_t* data() const { return bytes.data(); }
    Ipv4Header ip() { return Ipv4Header(std::span(bytes).first<kIpLength>()); }
    ConstIpv4Header ip() const { return ConstIpv4Header(std::span(bytes).first<kIpLength>()); }
    TcpHeader tcp() { return TcpHeader(std::span(bytes).subspan<kTcpOffset, TcpHeader::kLength>()); }
    ConstTcpHeader tcp() const { return ConstTcpHeader(std::span(bytes).subspan<kTcpOffset, TcpHeader::kLength>()); }
};

// Seeds the calling thread's probe generator.
void seedProbeRandom(std::uint32_t seed);
// A seed from the kernel's random source (getrandom); a run calls it once.
// Throws std::system_error when the kernel gives none, rather than fall back
// to a guessable seed.
std::uint32_t kernelRandomSeed();
// The next value of the calling thread's generator, 0..32767.
std::uint32_t probeRandom();

// RFC 1071 one's-complement checksum over `length` bytes. The value is in the
// numeric form a 16-bit header field holds (store it with Field16::set); a
// trailing odd byte counts as the high byte of a word whose low byte is zero.
std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t length);

// Fills all 40 bytes. reset false: the SYN probe (ack 0, window 65535);
// reset true: a RST (ack 1, window 0). Either way a fresh sequence number and
// source port are drawn (sequence first, high part first, then the port).
void buildProbePacket(ProbePacket& packet, const net::InetAddress& destination, const net::InetAddress& source,
                      std::uint32_t ttl, bool reset);

// The reset that answers a SYN/ACK to `probe`: same addresses, ports and TTL as
// the probe, sequence number = the one the SYN/ACK acknowledged. Only such a
// reset is in the server's window, so the server drops its half-open
// connection at once; a reset from another port would be ignored.
void buildResetPacket(ProbePacket& reset, const ProbePacket& probe, std::uint32_t acknowledgedSequence);

// The IPv4 identification every probe of this process carries (low 16 bits of the process id).
std::uint16_t probeIdentification();
