#include <gtest/gtest.h>

#include <memory>

#include "EngineTestSupport.h"
#include "trace/ProbeExchange.h"

using namespace enginetest;

namespace {

const net::InetAddress kServer(ip("198.18.5.2"), 80);
const net::InetAddress kClient(ip("198.18.0.1"), 0);
const std::uint32_t kRouter = ip("198.18.1.1");
const std::uint32_t kOtherStation = ip("198.18.0.77");
constexpr std::uint32_t kUnwritten = 0xDEADu;

// A frame of other traffic of the host: a TCP segment between unrelated endpoints.
Bytes unrelated(const ProbePacket& probe) {
    Bytes b = tcpReply(probe, 0x12);
    wire::storeBe32(b.data() + 12, kOtherStation);
    return b;
}

std::string flagsOf(const std::vector<SentPacket>& sent) {
    std::string s;
    for (const SentPacket& p : sent) s += p.packet.tcp().syn() ? "S" : p.packet.tcp().rst() ? "R" : "?";
    return s;
}

}  // namespace

TEST(SendProbe, OutcomesTimesAndFrames) {
    struct Case {
        const char* name;
        Responder responder;
        std::uint32_t stopAtMs;             // 0: never
        ScriptedPacketInterface::Script fail;
        ProbeOutcome outcome;
        std::uint32_t rttMs;                // kUnwritten: must stay unwritten
        std::uint32_t durationMs;           // of the whole call, on the manual clock
        const char* frames;                 // S = probe, R = reset
        std::uint32_t replyAddress;         // 0: left as it was (0.0.0.0)
        std::vector<std::uint32_t> sleeps;
    };
    auto at = [](std::uint32_t ms, std::function<Bytes(const ProbePacket&)> make) -> Responder {
        return [ms, make](const ProbePacket& sent) -> std::vector<ScriptedReply> {
            if (!sent.tcp().syn()) return {};
            return {{ms, make(sent)}};
        };
    };
    auto synAck = [](const ProbePacket& p) { return tcpReply(p, 0x12); };
    auto rst = [](const ProbePacket& p) { return tcpReply(p, 0x14); };
    auto timeExceeded = [](const ProbePacket& p) { return icmpError(p, 11, kRouter); };

    using Script = ScriptedPacketInterface::Script;
    Script sendFails, readFails, resetSendFails;
    sendFails.sendFails = true;
    readFails.failReadsFrom = 3;
    resetSendFails.failResetSendsFrom = 1;

    const Case cases[] = {
        {"open port, fast answer: 50 ms floor on top", at(12, synAck), 0, {}, ProbeOutcome::SynAck, 12, 62, "SR",
         ip("198.18.5.2"), {50}},
        {"open port, slow answer: no floor", at(70, synAck), 0, {}, ProbeOutcome::SynAck, 70, 70, "SR",
         ip("198.18.5.2"), {}},
        {"closed port: no reset sent", at(3, rst), 0, {}, ProbeOutcome::Reset, 3, 53, "S", ip("198.18.5.2"), {50}},
        {"router on the way", at(8, timeExceeded), 0, {}, ProbeOutcome::TimeExceeded, 8, 58, "S", kRouter, {50}},
        {"silence: the deadline", nullptr, 0, {}, ProbeOutcome::TimedOut, 1000, 1000, "S", 0, {}},
        {"answer classified after the deadline counts as timed out", at(1000, synAck), 0, {}, ProbeOutcome::TimedOut,
         1000, 1000, "SR", ip("198.18.5.2"), {}},
        {"answer just before the deadline", at(999, synAck), 0, {}, ProbeOutcome::SynAck, 999, 999, "SR",
         ip("198.18.5.2"), {}},
        {"syn+ack for another sequence is ignored",
         at(5,
            [](const ProbePacket& p) {
                Bytes b = tcpReply(p, 0x12);
                wire::storeBe32(b.data() + 28, p.tcp().sequence().get() + 7);
                return b;
            }),
         0, {}, ProbeOutcome::TimedOut, 1000, 1000, "S", 0, {}},
        {"other traffic names no hop", at(4, unrelated), 0, {}, ProbeOutcome::TimedOut, 1000, 1000, "S", 0, {}},
        {"stop with no answer yet", nullptr, 5, {}, ProbeOutcome::NoReply, 5, 55, "S", 0, {50}},
        {"stop after the floor", nullptr, 80, {}, ProbeOutcome::NoReply, 80, 80, "S", 0, {}},
        {"send refused", at(1, synAck), 0, sendFails, ProbeOutcome::SendFailed, kUnwritten, 0, "", 0, {}},
        {"read fails: the probe ends", nullptr, 0, readFails, ProbeOutcome::ReadFailed, 3, 53, "S", 0,
         {50}},
        {"reset send fails: the answer stands", at(20, synAck), 0, resetSendFails, ProbeOutcome::SynAck, 20,
         70, "S", ip("198.18.5.2"), {50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        std::vector<SentPacket> sent;
        ScriptedPacketInterface::Script script = c.fail;
        script.responder = c.responder;
        PacketInterfaceHandle handle = std::make_shared<ScriptedPacketInterface>(&clock, script, &sent);
        RecordingSink sink;
        if (c.stopAtMs) sink.stopWhen = [&clock, c] { return clock.elapsed() >= c.stopAtMs; };

        net::InetAddress reply;
        std::uint32_t rtt = kUnwritten;
        const ProbeOutcome o = sendProbe(handle, kServer, kClient, 7, reply, rtt, 1000, sink);
        EXPECT_EQ(o, c.outcome);
        EXPECT_EQ(rtt, c.rttMs);
        EXPECT_EQ(clock.elapsed(), c.durationMs);
        EXPECT_EQ(flagsOf(sent), c.frames);
        EXPECT_EQ(reply.getAddress(), c.replyAddress);
        EXPECT_EQ(clock.sleeps(), c.sleeps);
        EXPECT_EQ(handle.use_count(), 1) << "the probe keeps a copy of the handle";
        EXPECT_TRUE(sink.lines().empty()) << "a probe reports nothing itself";
    }
}

TEST(SendProbe, ProbeCarriesTheTtlAndTheResetAnswersTheSynAck) {
    ManualClock clock;
    std::vector<SentPacket> sent;
    ScriptedPacketInterface::Script script;
    script.responder = [](const ProbePacket& p) -> std::vector<ScriptedReply> {
        if (!p.tcp().syn()) return {};
        return {{2, tcpReply(p, 0x12)}};
    };
    PacketInterfaceHandle handle = std::make_shared<ScriptedPacketInterface>(&clock, script, &sent);
    RecordingSink sink;
    net::InetAddress reply;
    std::uint32_t rtt = 0;
    ASSERT_EQ(sendProbe(handle, kServer, kClient, 300, reply, rtt, 1000, sink), ProbeOutcome::SynAck);
    ASSERT_EQ(sent.size(), 2u);
    const ProbePacket& probe = sent[0].packet;
    const ProbePacket& reset = sent[1].packet;
    EXPECT_EQ(probe.ip().timeToLive().get(), 300 & 0xFF);
    EXPECT_EQ(probe.ip().destination().get(), kServer.getAddress());
    EXPECT_EQ(probe.ip().source().get(), kClient.getAddress());
    EXPECT_EQ(probe.tcp().destinationPort().get(), 80);
    // The reset a server accepts: from the probe's port, at the sequence the SYN/ACK acknowledged.
    EXPECT_TRUE(reset.tcp().rst());
    EXPECT_FALSE(reset.tcp().syn());
    EXPECT_EQ(reset.tcp().sourcePort().get(), probe.tcp().sourcePort().get());
    EXPECT_EQ(reset.tcp().destinationPort().get(), 80);
    EXPECT_EQ(reset.tcp().sequence().get(), probe.tcp().sequence().get() + 1u);
    EXPECT_EQ(reset.ip().timeToLive().get(), probe.ip().timeToLive().get());
    EXPECT_EQ(sent[1].atMs, 2u) << "the reset goes out as soon as the SYN/ACK is read";
}

// The first reply that answers the probe names the hop; frames before it that
// answer nothing do not, and the port of the address is kept.
TEST(SendProbe, ReplyAddressComesFromTheAnswerOnly) {
    ManualClock clock;
    ScriptedPacketInterface::Script script;
    script.responder = [](const ProbePacket& p) -> std::vector<ScriptedReply> {
        if (!p.tcp().syn()) return {};
        return {{1, unrelated(p)}, {2, icmpError(p, 11, ip("198.18.9.9"), 0, 5, 8) /* quotes the probe */},
                {3, unrelated(p)}};
    };
    PacketInterfaceHandle handle = std::make_shared<ScriptedPacketInterface>(&clock, script);
    RecordingSink sink;
    net::InetAddress reply(0u, std::uint16_t{1234});
    std::uint32_t rtt = 0;
    EXPECT_EQ(sendProbe(handle, kServer, kClient, 2, reply, rtt, 1000, sink), ProbeOutcome::TimeExceeded);
    EXPECT_EQ(reply.toString(), "198.18.9.9");
    EXPECT_EQ(reply.getPort(), 1234);
}
