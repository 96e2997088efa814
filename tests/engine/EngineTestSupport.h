// Seams for deterministic engine tests: a manual millisecond clock (sleeps
// advance it), a scripted packet interface whose replies are computed from the
// probes it is sent, a sink that records every call as a line of text, and
// builders for the replies a network gives to a probe.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "packet/IRawPacketInterface.h"
#include "trace/ITraceOutput.h"
#include "trace/ProbePacket.h"

namespace enginetest {

// Starts close to the 32-bit wrap so that every timing path also crosses it.
class ManualClock {
public:
    static constexpr std::uint32_t kStart = 0xFFFFFE00u;
    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    std::uint32_t now() const { return now_.load(); }
    std::uint32_t elapsed() const { return now_.load() - kStart; }
    void advance(std::uint32_t ms) { now_ += ms; }
    std::vector<std::uint32_t> sleeps() const;

private:
    std::atomic<std::uint32_t> now_{kStart};
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> sleeps_;
};

using Bytes = std::vector<std::uint8_t>;

struct ScriptedReply {
    std::uint32_t afterMs;  // after the send, ms
    Bytes packet;           // the IPv4 packet as the read delivers it
};

// Computes the network's answers to one sent packet (probe or reset).
using Responder = std::function<std::vector<ScriptedReply>(const ProbePacket& sent)>;

struct SentPacket {
    std::uint32_t atMs;  // clock elapsed at the send
    ProbePacket packet;
};

// Every read takes 1 ms of the clock (the capture's read time-out) and then
// delivers the earliest frame that has arrived.
class ScriptedPacketInterface : public IRawPacketInterface {
public:
    struct Script {
        std::uint32_t localAddress = 0xC6120001;  // 198.18.0.1
        Responder responder;
        bool openFails = false;              // open raises packet::PacketException
        bool openFailsWithSocketError = false;
        std::string noRoute;                 // not empty: open raises packet::NoRouteException with it
        bool sendFails = false;              // every send raises
        int failResetSendsFrom = -1;         // sends from this index on raise (-1 never)
        int failReadsFrom = -1;              // reads from this index on raise (-1 never)
        // A busy link: an unrelated frame arrives every this many ms (0: none).
        std::uint32_t backgroundEveryMs = 0;
        // Frames the capture holds unread, as the kernel's ring does; what arrives
        // while it is full is lost (0: no limit).
        std::size_t captureCapacity = 0;
    };

    ScriptedPacketInterface(ManualClock* clock, Script script, std::vector<SentPacket>* sentLog = nullptr,
                            std::vector<std::uint32_t>* nextHops = nullptr)
        : clock_(clock), script_(std::move(script)), sentLog_(sentLog), nextHops_(nextHops),
          nextBackgroundMs_(nowMs() + script_.backgroundEveryMs) {}

    void setNextHop(net::InetAddress nextHop) override;
    void open(net::InetAddress destination) override;
    net::InetAddress localAddress() override { return net::InetAddress(script_.localAddress, 0); }
    void discardWaiting() override;
    void send(const std::uint8_t* packet, std::uint32_t length) override;
    bool read(ReceiveBuffer& out, net::InetAddress& from, std::uint32_t remainingMs) override;
    // One scripted network answers every destination through this interface.
    bool addDestination(net::InetAddress) override { return true; }

private:
    struct Pending {
        std::uint32_t dueMs;
        Bytes packet;
    };
    std::uint32_t nowMs() const;
    // Moves what has arrived by now from pending_ into the capture, in arrival order.
    void arrive(std::uint32_t now);

    ManualClock* clock_;  // null: the real clock, with a real 1 ms read wait
    Script script_;
    std::vector<SentPacket>* sentLog_;
    std::vector<std::uint32_t>* nextHops_;
    std::vector<Pending> pending_;  // not arrived yet
    std::deque<Bytes> captured_;    // arrived, not read yet
    std::uint32_t nextBackgroundMs_;
    int sends_ = 0;
    int reads_ = 0;
};

// Records each call as one line, e.g. "destinationReply 198.18.3.2 1 5 open".
// A message's reason is recorded beside the lines, as "TYPE CODE REASON"
// ("3 3 198.18.5.2: destination unreachable, port unreachable"; "-" for no ICMP).
class RecordingSink : public ITraceOutput {
public:
    std::vector<std::string> lines() const;
    std::vector<std::string> reasons() const;
    // Consulted by isStopRequested() in addition to requestStop().
    std::function<bool()> stopWhen;

    void traceStarted(const net::InetAddress& destination, std::uint8_t startFlag, std::uint32_t hopCount,
                      std::uint32_t zero) override;
    void hopStarted(std::uint32_t ttl) override;
    void hopReply(const net::InetAddress& router, std::uint32_t rttMs, std::uint32_t probeIndex) override;
    void hopMessage(const net::InetAddress& hop, std::string message) override;
    void hopProblem(const net::InetAddress& sender, std::string message, const ProbeProblem& problem) override;
    void probeTimedOut(std::uint32_t probeIndex) override;
    void destinationReply(const net::InetAddress& from, std::uint32_t probeIndex, std::uint32_t rttMs,
                          bool portOpen) override;
    void hopFinished(const net::InetAddress& hop) override;
    void traceFinished(const net::InetAddress& destination) override;
    void reserved() override { add("reserved"); }
    void probeMarks(std::uint32_t probeIndex, std::uint32_t replyTtl, const std::string& changes) override;
    bool isStopRequested() override { return stop_.load() || (stopWhen && stopWhen()); }
    void requestStop() override { stop_ = true; }
    void reset() override { stop_ = false; }

private:
    void add(std::string line);
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> reasons_;
    std::atomic<bool> stop_{false};
};

std::uint32_t ip(const char* dotted);

// A TCP segment from the probe's destination back to its source, answering it:
// ports swapped, ack = probe sequence + 1, the given flags.
Bytes tcpReply(const ProbePacket& probe, std::uint8_t flags);
// An ICMP error from `router` quoting the probe: its IPv4 header (with
// quotedIhl words: options padded with zero) and the first quotedTcpBytes of
// its TCP header. outerIhl > 5 adds options to the outer header.
Bytes icmpError(const ProbePacket& probe, std::uint8_t type, std::uint32_t router, std::uint8_t code = 0,
                std::uint8_t quotedIhl = 5, std::size_t quotedTcpBytes = 8, std::uint8_t outerIhl = 5);

// A path of routers to a destination. Router 0 is silent. At a TTL past the
// routers the destination answers as `destination` says.
enum class Destination { Open, Closed, Silent, Unreachable, Redirect };
struct ScriptedPath {
    std::vector<std::uint32_t> routers;
    Destination destination = Destination::Open;
    std::uint32_t rttMs = 5;
};
Responder respondAlong(ScriptedPath path);

}  // namespace enginetest
