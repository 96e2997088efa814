// The one packet the engine sends: a 40-byte IPv4 + TCP SYN probe with no
// payload (60 bytes over IPv6: the hop limit plays the TTL's part), and the
// reset that follows a SYN/ACK. The raw packet interface adds the 14-byte
// Ethernet II header in front (54 bytes on the wire, 74 over IPv6).
//
//   seedProbeRandom(kernelRandomSeed());   // once per run, on its thread
//   ProbePacket probe;
//   buildProbePacket(probe, destination, source, ttl, false);
//   packetInterface.send(probe.data(), probe.size());
//
// Ports and sequence numbers come from a per-thread generator with the ranges
// of the C library's rand() (0..32767): sequence rand() x 32768 + rand(), source
// port rand() scaled onto the thread's source ports. Those lie outside the
// kernel's ephemeral range, so a probe never carries the addresses and ports of
// one of this host's own connections (its reset would tear that connection
// down); by default 1024..32767, below the kernel's default 32768..60999. Each run seeds it on its own worker thread from the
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

// The options of a Linux client's SYN, laid out as Linux lays them out: MSS,
// SACK permitted, timestamps, NOP, window scale 7 (20 bytes, 40 with the TCP
// header). A probe carries them only when asked to (ProbeShape::ClientSyn).
enum class ProbeShape { Bare, ClientSyn };

struct ProbePacket {
    static constexpr std::size_t kLength = 40;      // IPv4 + TCP
    static constexpr std::size_t kIpv6Length = 60;  // IPv6 + TCP
    static constexpr std::size_t kIpLength = 20;
    static constexpr std::size_t kTcpOffset = 20;
    static constexpr std::size_t kIpv6TcpOffset = 40;
    static constexpr std::size_t kClientOptionsLength = 20;
    static constexpr std::size_t kMaxLength = kIpv6Length + kClientOptionsLength;

    std::array<std::uint8_t, kMaxLength> bytes{};

    const std::uint8_t* data() const { return bytes.data(); }
    // The IPv6 probe says so in its first byte, as on the wire.
    bool isIpv6() const { return (bytes[0] >> 4) == 6; }
    // As long as its IP header says (40 or 60 bytes bare, 20 more with the client's options).
    std::size_t size() const;
    std::span<const std::uint8_t> packet() const { return std::span(bytes).first(size()); }
    Ipv4Header ip() { return Ipv4Header(std::span(bytes).first<kIpLength>()); }
    ConstIpv4Header ip() const { return ConstIpv4Header(std::span(bytes).first<kIpLength>()); }
    Ipv6Header ip6() { return Ipv6Header(std::span(bytes).first<Ipv6Header::kLength>()); }
    ConstIpv6Header ip6() const { return ConstIpv6Header(std::span(bytes).first<ConstIpv6Header::kLength>()); }
    TcpHeader tcp() { return TcpHeader(std::span(bytes).subspan(tcpOffset()).first<TcpHeader::kLength>()); }
    ConstTcpHeader tcp() const {
        return ConstTcpHeader(std::span(bytes).subspan(tcpOffset()).first<TcpHeader::kLength>());
    }
    std::size_t tcpOffset() const { return isIpv6() ? kIpv6TcpOffset : kTcpOffset; }
};

// Seeds the calling thread's probe generator.
void seedProbeRandom(std::uint32_t seed);

// The source ports probes are drawn from: count ports from first on.
struct SourcePorts {
    std::uint16_t first = 0;
    std::uint32_t count = 0;
    bool operator==(const SourcePorts&) const = default;
};
// The ports of 1024..65535 outside the ephemeral range low..high: the larger of
// the parts below and above it. Ports below 1024 belong to well-known services
// and are never taken; a range that leaves nothing outside it gives all of
// 1024..65535 (the sequence number still tells a probe's answers apart).
SourcePorts sourcePortsOutside(std::uint32_t low, std::uint32_t high);
// The source ports outside the ephemeral range the file gives ("32768\t60999",
// as /proc/sys/net/ipv4/ip_local_port_range, which IPv6 shares); outside the
// kernel's default range when it cannot be read.
SourcePorts sourcePortsOutsideEphemeral(const char* rangeFile = "/proc/sys/net/ipv4/ip_local_port_range");
// Sets the calling thread's source ports; a run sets them from the kernel's
// range as it starts. Default: sourcePortsOutside(32768, 60999).
void setProbeSourcePorts(SourcePorts ports);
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

// Fills the 40 bytes (60 for an IPv6 destination; source and destination are of
// one family). reset false: the SYN probe (ack 0, window 65535);
// reset true: a RST (ack 1, window 0). Either way a fresh sequence number and
// source port are drawn (sequence first, high part first, then the port).
// ProbeShape::ClientSyn (a SYN only): the SYN a Linux client sends over an
// Ethernet path, window 64240, MSS 1460 (1440 over IPv6: the 1500-byte MTU less
// the headers), SACK permitted, timestamps (value drawn from the sequence, echo
// 0), window scale 7; DSCP 0 and ECN not-ECT, as the bare probe.
void buildProbePacket(ProbePacket& packet, const net::InetAddress& destination, const net::InetAddress& source,
                      std::uint32_t ttl, bool reset, ProbeShape shape = ProbeShape::Bare);

// The values the client's SYN carries, for those who compare a quote with it.
namespace clientSyn {
constexpr std::uint16_t kWindow = 64240;
constexpr std::uint16_t kMss = 1460;
constexpr std::uint16_t kMssIpv6 = 1440;
constexpr std::uint8_t kWindowScale = 7;
}  // namespace clientSyn

// What a load-balancing router hashes besides the addresses: the source port
// and, over IPv6, the flow label (0 in an IPv4 probe).
struct ProbeFlow {
    std::uint16_t sourcePort = 0;
    std::uint32_t flowLabel = 0;
    bool operator==(const ProbeFlow&) const = default;
};
// A fresh flow: a source port as buildProbePacket draws one and a non-zero flow label of its own.
ProbeFlow drawProbeFlow();
// A flow for the whole run: a drawn source port and the run's flow label.
ProbeFlow runProbeFlow();
// The SYN probe of the given flow: only the sequence number is drawn, and it
// alone tells this probe from the others of the flow.
void buildFlowProbePacket(ProbePacket& packet, const net::InetAddress& destination, const net::InetAddress& source,
                          std::uint32_t ttl, ProbeFlow flow, ProbeShape shape = ProbeShape::Bare);
// The flow a probe travels in.
ProbeFlow flowOf(const ProbePacket& probe);

// The reset that answers a SYN/ACK to `probe`: same addresses, ports and TTL as
// the probe, sequence number = the one the SYN/ACK acknowledged. Only such a
// reset is in the server's window, so the server drops its half-open
// connection at once; a reset from another port would be ignored.
void buildResetPacket(ProbePacket& reset, const ProbePacket& probe, std::uint32_t acknowledgedSequence);

// The IPv4 identification every probe of this process carries (low 16 bits of the process id).
std::uint16_t probeIdentification();
// The IPv6 flow label of the calling thread's run: drawn when the run seeds its
// generator, so every probe of a run travels as one flow (routers that balance
// by flow keep them on one path), never 0.
std::uint32_t probeFlowLabel();
