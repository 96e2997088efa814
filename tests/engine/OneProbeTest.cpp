#include <gtest/gtest.h>

#include <memory>

#include "EngineTestSupport.h"
#include "trace/Notifier.h"
#include "trace/TraceRun.h"

using namespace enginetest;

// One probe of the walk, alone: a run of one hop at TTL 7 with one probe, and
// what that probe does to the clock, the wire and the report.
namespace {

const net::InetAddress kServer(ip("198.18.5.2"), 80);
const net::InetAddress kClient(ip("198.18.0.1"), 0);

// The time of the probe's report, and the sleeps made until then.
class ProbeSink : public RecordingSink {
public:
    explicit ProbeSink(const ManualClock& clock) : clock_(clock) {}
    bool wasReported = false;
    std::uint32_t reportedAt = 0;
    std::vector<std::uint32_t> sleepsBefore;
    void hopReply(const net::InetAddress& r, std::uint32_t ms, std::uint32_t k) override {
        reported(), RecordingSink::hopReply(r, ms, k);
    }
    void hopProblem(const net::InetAddress& s, std::string m, const ProbeProblem& p) override {
        reported(), RecordingSink::hopProblem(s, std::move(m), p);
    }
    void probeTimedOut(std::uint32_t k) override { reported(), RecordingSink::probeTimedOut(k); }
    void destinationReply(const net::InetAddress& f, std::uint32_t k, std::uint32_t ms, bool open) override {
        reported(), RecordingSink::destinationReply(f, k, ms, open);
    }
    void userMessage(const std::string&) override {}

private:
    void reported() {
        wasReported = true;
        reportedAt = clock_.elapsed();
        sleepsBefore = clock_.sleeps();
    }
    const ManualClock& clock_;
};

// Runs the one probe; its report lines (between hopStarted and the end of the hop).
std::vector<std::string> runOneProbe(ManualClock& clock, ScriptedPacketInterface::Script script, ProbeSink& sink,
                                     std::vector<SentPacket>* sent, std::uint32_t ttl = 7) {
    TraceRequest request = portTestRequest("198.18.5.2", 80);
    request.firstTtl = ttl;
    request.probesPerHop = 1;
    runTrace(request, sink, [&] { return std::make_unique<ScriptedPacketInterface>(&clock, script, sent); });
    std::vector<std::string> lines = sink.lines();
    lines.erase(lines.begin(), lines.begin() + std::min<std::size_t>(2, lines.size()));  // traceStarted, hopStarted
    return lines;
}
const std::uint32_t kRouter = ip("198.18.1.1");
const std::uint32_t kOtherStation = ip("198.18.0.77");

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

TEST(OneProbe, OutcomesTimesAndFrames) {
    struct Case {
        const char* name;
        Responder responder;
        std::uint32_t stopAtMs;             // 0: never
        ScriptedPacketInterface::Script fail;
        const char* report;                 // the probe's report and the rest of the run
        std::uint32_t reportAtMs;           // on the manual clock (the end of the run when nothing is reported)
        const char* frames;                 // S = probe, R = reset
        std::vector<std::uint32_t> sleeps;  // until the report (the floor)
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
        {"open port, fast answer: 50 ms floor on top", at(12, synAck), 0, {},
         "destinationReply 198.18.5.2 0 12 open|traceFinished 198.18.5.2", 62, "SR", {50}},
        {"open port, slow answer: no floor", at(70, synAck), 0, {},
         "destinationReply 198.18.5.2 0 70 open|traceFinished 198.18.5.2", 70, "SR", {}},
        {"closed port: no reset sent", at(3, rst), 0, {},
         "destinationReply 198.18.5.2 0 3 closed|traceFinished 198.18.5.2", 53, "S", {50}},
        {"router on the way", at(8, timeExceeded), 0, {},
         "hopReply 198.18.1.1 8 0|hopFinished 198.18.1.1|traceFinished 198.18.5.2", 58, "S", {50}},
        {"silence: the deadline", nullptr, 0, {}, "probeTimedOut 0|hopFinished 0.0.0.0|traceFinished 198.18.5.2",
         1000, "S", {}},
        {"answer classified after the deadline counts as timed out (its sender still names the hop)",
         at(1000, synAck), 0, {}, "probeTimedOut 0|hopFinished 198.18.5.2|traceFinished 198.18.5.2", 1000, "SR",
         {}},
        {"answer just before the deadline", at(999, synAck), 0, {},
         "destinationReply 198.18.5.2 0 999 open|traceFinished 198.18.5.2", 999, "SR", {}},
        {"syn+ack for another sequence is ignored",
         at(5,
            [](const ProbePacket& p) {
                Bytes b = tcpReply(p, 0x12);
                wire::storeBe32(b.data() + 28, p.tcp().sequence().get() + 7);
                return b;
            }),
         0, {}, "probeTimedOut 0|hopFinished 0.0.0.0|traceFinished 198.18.5.2", 1000, "S", {}},
        {"other traffic names no hop", at(4, unrelated), 0, {},
         "probeTimedOut 0|hopFinished 0.0.0.0|traceFinished 198.18.5.2", 1000, "S", {}},
        {"stop with no answer yet: the floor still passes", nullptr, 5, {}, "traceFinished 198.18.5.2", 55, "S",
         {50}},
        {"stop after the floor", nullptr, 80, {}, "traceFinished 198.18.5.2", 80, "S", {}},
        {"send refused", at(1, synAck), 0, sendFails, "hopMessage 0.0.0.0 WinPCap not initialized", 0, "", {}},
        {"read fails: the probe ends", nullptr, 0, readFails, "hopMessage 0.0.0.0 WinPCap not initialized", 53, "S",
         {50}},
        {"reset send fails: the answer stands", at(20, synAck), 0, resetSendFails,
         "destinationReply 198.18.5.2 0 20 open|traceFinished 198.18.5.2", 70, "S", {50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        std::vector<SentPacket> sent;
        ScriptedPacketInterface::Script script = c.fail;
        script.responder = c.responder;
        ProbeSink sink(clock);
        if (c.stopAtMs) sink.stopWhen = [&clock, c] { return clock.elapsed() >= c.stopAtMs; };
        std::string report;
        for (const std::string& line : runOneProbe(clock, script, sink, &sent)) report += (report.empty() ? "" : "|") + line;
        EXPECT_EQ(report, c.report);
        if (!sink.wasReported) {
            EXPECT_EQ(clock.elapsed(), c.reportAtMs) << "nothing reported: the run's end";
            EXPECT_EQ(clock.sleeps(), c.sleeps);
        } else {
            EXPECT_EQ(sink.reportedAt, c.reportAtMs);
            EXPECT_EQ(sink.sleepsBefore, c.sleeps);
        }
        EXPECT_EQ(flagsOf(sent), c.frames);
    }
}

TEST(OneProbe, ProbeCarriesTheTtlAndTheResetAnswersTheSynAck) {
    ManualClock clock;
    std::vector<SentPacket> sent;
    ScriptedPacketInterface::Script script;
    script.responder = [](const ProbePacket& p) -> std::vector<ScriptedReply> {
        if (!p.tcp().syn()) return {};
        return {{2, tcpReply(p, 0x12)}};
    };
    ProbeSink sink(clock);
    runOneProbe(clock, script, sink, &sent, 300);
    ASSERT_GE(sent.size(), 2u);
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
// answer nothing do not.
TEST(OneProbe, ReplyAddressComesFromTheAnswerOnly) {
    ManualClock clock;
    ScriptedPacketInterface::Script script;
    script.responder = [](const ProbePacket& p) -> std::vector<ScriptedReply> {
        if (!p.tcp().syn()) return {};
        return {{1, unrelated(p)}, {2, icmpError(p, 11, ip("198.18.9.9"), 0, 5, 8) /* quotes the probe */},
                {3, unrelated(p)}};
    };
    ProbeSink sink(clock);
    const std::vector<std::string> report = runOneProbe(clock, script, sink, nullptr, 2);
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report[0], "hopReply 198.18.9.9 2 0");
    EXPECT_EQ(report[1], "hopFinished 198.18.9.9");
}
