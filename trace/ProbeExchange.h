// What an answer says about the probe it answers: a ProbeOutcome for a
// received packet, the probe's identity that the answer carries back, and the
// reset that frees a server's half-open connection. The one walk
// (trace/ProbeWalk) sends the probes and waits for them.
//
//   if (auto id = answerIdentity(frame.bytes()); id && *id == probeIdentity(probe))
//       outcome = classifyReply(probe, frame);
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
    NoReply = 0,       // classifyReply: not an answer; the walk: stopped before any answer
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

