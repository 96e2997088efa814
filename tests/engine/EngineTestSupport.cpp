#include "EngineTestSupport.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/MillisecondTimer.h"
#include "net/SocketException.h"
#include "packet/PacketException.h"

namespace enginetest {

namespace {
Bytes ipPacket(std::uint32_t source, std::uint32_t destination, std::uint8_t protocol, const Bytes& payload,
               std::uint8_t ihl = 5);
}  // namespace

ManualClock::ManualClock() {
    thread::setClockHooks({[this] { return now_.load(); },
                           [this](std::uint32_t ms) {
                               {
                                   std::lock_guard lock(mutex_);
                                   sleeps_.push_back(ms);
                               }
                               now_ += ms;
                           }});
}

ManualClock::~ManualClock() { thread::setClockHooks({}); }

std::vector<std::uint32_t> ManualClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

void ScriptedPacketInterface::setNextHop(net::InetAddress nextHop) {
    if (nextHops_) nextHops_->push_back(nextHop.getAddress());
}

void ScriptedPacketInterface::open(net::InetAddress) {
    if (!script_.noRoute.empty()) throw packet::NoRouteException(script_.noRoute);
    if (script_.openFails) throw packet::PacketException("socket: Operation not permitted");
    if (script_.openFailsWithSocketError) throw net::SocketException("Socket::connect", 10051);
}

std::uint32_t ScriptedPacketInterface::nowMs() const { return thread::millisecondClock(); }

void ScriptedPacketInterface::send(const std::uint8_t* packet, std::uint32_t length) {
    const int index = sends_++;
    if (script_.sendFails) throw packet::PacketException("PacketInterface::sendPacket Failed: Interface not opened");
    if (script_.failResetSendsFrom >= 0 && index >= script_.failResetSendsFrom)
        throw packet::PacketException("send: No such device");
    const std::size_t options = ProbePacket::kClientOptionsLength;
    if (length != ProbePacket::kLength && length != ProbePacket::kIpv6Length && length != ProbePacket::kLength + options &&
        length != ProbePacket::kIpv6Length + options)
        throw packet::PacketException("unexpected packet length");
    ProbePacket sent;
    std::copy(packet, packet + length, sent.bytes.begin());
    const std::uint32_t now = nowMs();
    if (sentLog_) sentLog_->push_back({clock_ ? clock_->elapsed() : 0u, sent});
    if (!script_.responder) return;
    for (ScriptedReply& r : script_.responder(sent)) pending_.push_back({now + r.afterMs, std::move(r.packet)});
}

void ScriptedPacketInterface::arrive(std::uint32_t now) {
    const auto hasArrived = [now](std::uint32_t dueMs) { return static_cast<std::int32_t>(now - dueMs) >= 0; };
    if (script_.backgroundEveryMs > 0) {
        for (; hasArrived(nextBackgroundMs_); nextBackgroundMs_ += script_.backgroundEveryMs)
            pending_.push_back({nextBackgroundMs_, ipPacket(ip("198.18.9.9"), script_.localAddress, 17, Bytes(8, 0))});
    }
    std::stable_sort(pending_.begin(), pending_.end(), [now](const Pending& a, const Pending& b) {
        return static_cast<std::int32_t>(a.dueMs - now) < static_cast<std::int32_t>(b.dueMs - now);
    });
    auto next = pending_.begin();
    for (; next != pending_.end() && hasArrived(next->dueMs); ++next)
        if (script_.captureCapacity == 0 || captured_.size() < script_.captureCapacity)
            captured_.push_back(std::move(next->packet));
    pending_.erase(pending_.begin(), next);
}

void ScriptedPacketInterface::discardWaiting() {
    arrive(nowMs());
    captured_.clear();
}

bool ScriptedPacketInterface::read(ReceiveBuffer& out, net::InetAddress& from, std::uint32_t) {
    if (script_.failReadsFrom >= 0 && reads_ >= script_.failReadsFrom) {
        ++reads_;
        throw packet::PacketException("PacketInterface::readPacket Failed: Error");
    }
    ++reads_;
    if (clock_)
        clock_->advance(1);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    arrive(nowMs());
    if (captured_.empty()) return false;
    const Bytes& packet = captured_.front();
    std::copy(packet.begin(), packet.end(), out.data());
    out.setSize(packet.size());
    if (packet.size() >= 20) from.setAddress(wire::loadBe32(packet.data() + 12));
    captured_.pop_front();
    return true;
}

std::vector<std::string> RecordingSink::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void RecordingSink::add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

void RecordingSink::traceStarted(const net::InetAddress& d, std::uint8_t startFlag, std::uint32_t hopCount,
                                 std::uint32_t zero) {
    add("traceStarted " + d.toString() + ":" + std::to_string(d.getPort()) + " " + std::to_string(startFlag) + " " +
        std::to_string(hopCount) + " " + std::to_string(zero));
}
void RecordingSink::hopStarted(std::uint32_t ttl) { add("hopStarted " + std::to_string(ttl)); }
void RecordingSink::hopReply(const net::InetAddress& router, std::uint32_t rttMs, std::uint32_t k) {
    add("hopReply " + router.toString() + " " + std::to_string(rttMs) + " " + std::to_string(k));
}
void RecordingSink::hopMessage(const net::InetAddress& hop, std::string message) {
    add("hopMessage " + hop.toString() + " " + message);
}
void RecordingSink::hopProblem(const net::InetAddress& sender, std::string message, const ProbeProblem& problem) {
    const auto field = [](std::int32_t v) { return v < 0 ? std::string("-") : std::to_string(v); };
    {
        std::lock_guard lock(mutex_);
        reasons_.push_back(field(problem.icmpType) + " " + field(problem.icmpCode) + " " + problem.reason);
    }
    hopMessage(sender, std::move(message));
}
std::vector<std::string> RecordingSink::reasons() const {
    std::lock_guard lock(mutex_);
    return reasons_;
}
void RecordingSink::probeMarks(std::uint32_t k, std::uint32_t replyTtl, const std::string& changes) {
    add("probeMarks " + std::to_string(k) + " " + std::to_string(replyTtl) + " " + changes);
}
void RecordingSink::probeTimedOut(std::uint32_t k) { add("probeTimedOut " + std::to_string(k)); }
void RecordingSink::destinationReply(const net::InetAddress& from, std::uint32_t k, std::uint32_t rttMs, bool open) {
    add("destinationReply " + from.toString() + " " + std::to_string(k) + " " + std::to_string(rttMs) +
        (open ? " open" : " closed"));
}
void RecordingSink::hopFinished(const net::InetAddress& hop) { add("hopFinished " + hop.toString()); }
void RecordingSink::traceFinished(const net::InetAddress& d) { add("traceFinished " + d.toString()); }

std::uint32_t ip(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return ntohl(a.s_addr);
}

namespace {

// Writes a plain 20-byte (or longer, zero options) IPv4 header in front of `payload`.
Bytes ipPacket(std::uint32_t source, std::uint32_t destination, std::uint8_t protocol, const Bytes& payload,
               std::uint8_t ihl) {
    Bytes out(std::size_t{ihl} * 4 + payload.size(), 0);
    const auto h = *Ipv4Header::over(out);
    h.setVersion(4);
    h.setHeaderLength(ihl);
    h.totalLength().set(static_cast<std::uint16_t>(out.size()));
    h.timeToLive().set(64);
    h.protocol().set(protocol);
    h.source().set(source);
    h.destination().set(destination);
    h.checksum().set(internetChecksum(out.data(), std::size_t{ihl} * 4));
    std::copy(payload.begin(), payload.end(), out.begin() + std::size_t{ihl} * 4);
    return out;
}

}  // namespace

Bytes tcpReply(const ProbePacket& probe, std::uint8_t flags) {
    Bytes segment(TcpHeader::kLength, 0);
    const auto t = *TcpHeader::over(segment);
    t.sourcePort().set(probe.tcp().destinationPort().get());
    t.destinationPort().set(probe.tcp().sourcePort().get());
    t.sequence().set(0x12345678);
    t.acknowledgement().set(probe.tcp().sequence().get() + 1u);
    t.setDataOffset(5);
    t.flags().set(flags);
    t.window().set(64240);
    return ipPacket(probe.ip().destination().get(), probe.ip().source().get(), 6, segment);
}

Bytes icmpError(const ProbePacket& probe, std::uint8_t type, std::uint32_t router, std::uint8_t code,
                std::uint8_t quotedIhl, std::size_t quotedTcpBytes, std::uint8_t outerIhl) {
    Bytes message(IcmpHeader::kLength, 0);
    message[0] = type;
    message[1] = code;
    // The quoted header as the router saw it: TTL down to 1 by then.
    Bytes quoted(probe.bytes.begin(), probe.bytes.begin() + 20);
    quoted.resize(std::size_t{quotedIhl} * 4, 0);
    quoted[0] = static_cast<std::uint8_t>(0x40 | (quotedIhl & 0x0F));
    quoted[8] = 1;
    const std::size_t tcpBytes = std::min<std::size_t>(quotedTcpBytes, TcpHeader::kLength);
    quoted.insert(quoted.end(), probe.bytes.begin() + 20, probe.bytes.begin() + 20 + tcpBytes);
    message.insert(message.end(), quoted.begin(), quoted.end());
    const auto icmp = *IcmpHeader::over(message);
    icmp.checksum().set(internetChecksum(message.data(), message.size()));
    return ipPacket(router, probe.ip().source().get(), 1, message, outerIhl);
}

Responder respondAlong(ScriptedPath path) {
    return [path](const ProbePacket& sent) -> std::vector<ScriptedReply> {
        if (!sent.tcp().syn()) return {};
        const std::uint32_t ttl = sent.ip().timeToLive().get();
        if (ttl <= path.routers.size()) {
            const std::uint32_t router = path.routers[ttl - 1];
            if (router == 0) return {};
            return {{path.rttMs, icmpError(sent, 11, router)}};
        }
        const std::uint32_t dest = sent.ip().destination().get();
        switch (path.destination) {
            case Destination::Open: return {{path.rttMs, tcpReply(sent, 0x12)}};
            case Destination::Closed: return {{path.rttMs, tcpReply(sent, 0x14)}};
            case Destination::Silent: return {};
            case Destination::Unreachable: return {{path.rttMs, icmpError(sent, 3, dest, 3)}};
            case Destination::Redirect: return {{path.rttMs, icmpError(sent, 5, dest, 1)}};
        }
        return {};
    };
}

}  // namespace enginetest
