// One probe: send a SYN with a chosen TTL toward the destination port, read
// frames until one answers that very packet or the deadline passes, and reduce
// the answer to a ProbeOutcome and a round-trip time in whole milliseconds.
//
//   PacketInterfaceHandle handle(new WinpcapPacketInterface());   // owned by the run
//   handle->open(destination);
//   net::InetAddress replyAddress;       // cleared by the run at every hop
//   std::uint32_t rttMs = 0;
//   ProbeOutcome o = sendProbe(handle, destination, handle->localAddress(), ttl,
//                              replyAddress, rttMs, 1000, sink);
//
// classifyReply is a pure function over (probe as sent, received IPv4 bytes):
// it reads nothing outside the given span, allocates nothing, and is what the
// fuzz target drives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/ReceiveBuffer.h"
#include "net/InetAddress.h"
#include "packet/IRawPacketInterface.h"
#include "trace/ITraceOutput.h"
#include "trace/ProbePacket.h"

enum class ProbeOutcome : int {
    NoReply = 0,       // classifyReply: not an answer; sendProbe: stopped before any answer
    TimeExceeded = 2,  // ICMP 11 quoting the probe: a router on the way
    Unreachable = 3,   // ICMP 3 quoting the probe
    SourceQuench = 4,  // ICMP 4 quoting the probe
    Redirect = 5,      // ICMP 5 quoting the probe
    Reset = 6,         // RST from the destination port acknowledging the probe: closed
    SynAck = 7,        // SYN+ACK from the destination port acknowledging the probe: open
    TimedOut = 8,      // the deadline passed
    SendFailed = 9,    // the packet layer refused the probe; no round-trip time is written
    ReadFailed = 10,   // the capture failed while waiting for the answer (it is unusable)
};

// The packet interface shared by a run and the probe in progress. Every probe
// gets its own copy; the interface (and its capture) goes with the last copy.
using PacketInterfaceHandle = std::shared_ptr<IRawPacketInterface>;

ProbeOutcome classifyReply(const ProbePacket& probe, std::span<const std::uint8_t> received);

// The clock of the capture's time stamps (real time), in microseconds.
std::int64_t realtimeMicroseconds();

// Sends the reset that frees the server's half-open connection after a SYN/ACK
// to probe; a failed send is left alone (the answer is known already).
void sendResetFor(IRawPacketInterface& packetInterface, const ProbePacket& probe);
// The type and code of the ICMP message in received (an answer classifyReply
// accepted); icmp is left as it is for anything else.
void icmpTypeAndCode(std::span<const std::uint8_t> received, ProbeProblem& icmp);

// The identity of a probe: its source port and sequence number, which every
// answer carries back (a TCP answer in its ports and acknowledgement, an ICMP
// error in the probe it quotes). answerIdentity gives the identity of the
// probe a received IPv4 or IPv6 packet may answer, or nothing when it cannot
// answer one; classifyReply then decides whether it does.
std::uint64_t probeIdentity(const ProbePacket& probe);
std::optional<std::uint64_t> answerIdentity(std::span<const std::uint8_t> received);

inline ProbeOutcome classifyReply(const ProbePacket& probe, const ReceiveBuffer& received) {
    return classifyReply(probe, received.bytes());
}

// replyAddress is written only from a reply that answers this probe, so other
// traffic of the host never names a hop. rttMs is written on every way out but
// SendFailed. Polls output.isStopRequested() after every read. rttUs, when
// given, gets the answer's time in microseconds (the capture's kernel time stamp
// less the time taken right at the send), or -1 when the interface gave none.
// icmp, when given, receives the type and code of the ICMP message that
// answered (-1 otherwise).
ProbeOutcome sendProbe(PacketInterfaceHandle packetInterface, const net::InetAddress& destination,
                       const net::InetAddress& source, std::uint32_t ttl, net::InetAddress& replyAddress,
                       std::uint32_t& rttMs, std::uint32_t timeoutMs, ITraceOutput& output,
                       std::int64_t* rttUs = nullptr, ProbeProblem* icmp = nullptr);
