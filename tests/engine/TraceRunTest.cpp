#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "EngineTestSupport.h"
#include "net/SocketException.h"
#include "trace/Notifier.h"
#include "trace/TraceRun.h"

using namespace enginetest;

namespace {

using Lines = std::vector<std::string>;
using Script = ScriptedPacketInterface::Script;

const char* const kServer = "198.18.5.2";
const std::uint32_t r1 = ip("198.18.1.1"), r2 = ip("198.18.2.1"), r3 = ip("198.18.3.1");

TraceRequest trace(std::uint32_t hops, std::uint32_t probes = 3) {
    TraceRequest r;
    r.host = kServer;
    r.hopCount = hops;
    r.timeoutMs = 1000;
    r.firstTtl = 1;
    r.firstPort = 80;
    r.lastPort = 80;
    r.probesPerHop = probes;
    return r;
}

TraceRequest ports(std::uint32_t first, std::uint32_t last, std::uint32_t hops = 0) {
    TraceRequest r = trace(hops);
    r.portRangeGiven = true;
    r.firstPort = first;
    r.lastPort = last;
    return r;
}

Script along(ScriptedPath path) {
    Script s;
    s.responder = respondAlong(std::move(path));
    return s;
}

Script failing(bool openFails, bool sendFails, int readsFrom = -1) {
    Script s = along({{}, Destination::Open});
    s.openFails = openFails;
    s.sendFails = sendFails;
    s.failReadsFrom = readsFrom;
    return s;
}

// Records what reaches the user, and restores the default afterwards.
struct NotifierRecorder {
    std::vector<std::string> texts;
    NotifierRecorder() {
        setUserNotifier([this](const std::string& t) { texts.push_back(t); });
    }
    ~NotifierRecorder() { setUserNotifier({}); }
};

struct RunResult {
    Lines lines;
    Lines reasons;
    std::vector<std::string> notices;
    std::uint32_t endMs;
    std::vector<std::uint32_t> sleeps;
    TraceRequest request;
};

RunResult run(TraceRequest request, const Script& script, std::uint32_t stopAtMs = 0) {
    ManualClock clock;
    NotifierRecorder notices;
    RecordingSink sink;
    if (stopAtMs) sink.stopWhen = [&clock, stopAtMs] { return clock.elapsed() >= stopAtMs; };
    runTrace(request, sink, [&] { return std::make_unique<ScriptedPacketInterface>(&clock, script); });
    return {sink.lines(), sink.reasons(), notices.texts, clock.elapsed(), clock.sleeps(), request};
}

Lines hop(std::uint32_t ttl, const char* router, int probes = 3) {
    Lines l{"hopStarted " + std::to_string(ttl)};
    for (int k = 0; k < probes; ++k) l.push_back(std::string("hopReply ") + router + " 5 " + std::to_string(k));
    l.push_back(std::string("hopFinished ") + router);
    return l;
}

Lines silentHop(std::uint32_t ttl) {
    return {"hopStarted " + std::to_string(ttl), "probeTimedOut 0", "probeTimedOut 1", "probeTimedOut 2",
            "hopFinished 0.0.0.0"};
}

Lines join(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::string kStarted1 = "traceStarted 198.18.5.2:80 0 1 0";
const std::string kFinished = "traceFinished 198.18.5.2";
const std::string kCapture = "hopMessage 0.0.0.0 WinPCap not initialized";

}  // namespace

TEST(RunTrace, ReportSequences) {
    struct Case {
        const char* name;
        TraceRequest request;
        Script script;
        std::uint32_t stopAtMs;
        Lines lines;
        Lines reasons;  // of the messages: ICMP type, code and the reason in words
    };
    const Case cases[] = {
        {"port test, open port", portTestRequest(kServer, 80), along({{}, Destination::Open}), 0,
         {kStarted1, "hopStarted 128", "destinationReply 198.18.5.2 0 5 open", "destinationReply 198.18.5.2 1 5 open",
          "destinationReply 198.18.5.2 2 5 open", kFinished},
         {}},
        {"port test, closed port", portTestRequest(kServer, 80), along({{}, Destination::Closed}), 0,
         {kStarted1, "hopStarted 128", "destinationReply 198.18.5.2 0 5 closed",
          "destinationReply 198.18.5.2 1 5 closed", "destinationReply 198.18.5.2 2 5 closed", kFinished},
         {}},
        {"port test, silent port", portTestRequest(kServer, 80), along({{}, Destination::Silent}), 0,
         join({{kStarted1}, silentHop(128), {kFinished}}), {}},
        {"port test, rejected port", portTestRequest(kServer, 80), along({{}, Destination::Unreachable}), 0,
         {kStarted1, "hopStarted 128", "hopMessage 198.18.5.2 NO ROUTE", kFinished},
         {"3 3 198.18.5.2: destination unreachable, port unreachable"}},
        {"port test, redirect", portTestRequest(kServer, 80), along({{}, Destination::Redirect}), 0,
         {kStarted1, "hopStarted 128", "hopMessage 198.18.5.2 ICMP REDIRECT received", kFinished},
         {"5 1 198.18.5.2: redirect, redirect for the host"}},
        {"trace reaching the server behind three routers", trace(30), along({{r1, r2, r3}, Destination::Open}), 0,
         join({{"traceStarted 198.18.5.2:80 0 30 0"}, hop(1, "198.18.1.1"), hop(2, "198.18.2.1"),
               hop(3, "198.18.3.1"), {"hopStarted 4", "destinationReply 198.18.5.2 0 5 open", kFinished}}),
         {}},
        {"trace to a closed port ends at its first reset", trace(30), along({{r1}, Destination::Closed}), 0,
         join({{"traceStarted 198.18.5.2:80 0 30 0"}, hop(1, "198.18.1.1"),
               {"hopStarted 2", "destinationReply 198.18.5.2 0 5 closed", kFinished}}),
         {}},
        {"trace past a silent router into silence", trace(4), along({{r1, 0, r3}, Destination::Silent}), 0,
         join({{"traceStarted 198.18.5.2:80 0 4 0"}, hop(1, "198.18.1.1"), silentHop(2), hop(3, "198.18.3.1"),
               silentHop(4), {kFinished}}),
         {}},
        {"a hop answered by the local address counts as unanswered", trace(1, 1),
         along({{ip("198.18.0.1")}, Destination::Open}), 0,
         {"traceStarted 198.18.5.2:80 0 1 0", "hopStarted 1", "hopReply 198.18.0.1 5 0", "hopFinished 0.0.0.0",
          kFinished},
         {}},
        {"hop count 0", trace(0), along({}), 0, {"traceStarted 198.18.5.2:80 0 0 0", kFinished}, {}},
        {"no probes per hop", trace(2, 0), along({{r1, r2}}), 0,
         {"traceStarted 198.18.5.2:80 0 2 0", "hopStarted 1", "hopFinished 0.0.0.0", "hopStarted 2",
          "hopFinished 0.0.0.0", kFinished},
         {}},
        {"port range 20..22", ports(20, 22), along({}), 0,
         {"traceStarted 198.18.5.2:20 0 0 0", kFinished, "traceStarted 198.18.5.2:21 0 0 0", kFinished,
          "traceStarted 198.18.5.2:22 0 0 0", kFinished},
         {}},
        {"port range at the top of the counter ends", ports(0xFFFFFFFE, 0xFFFFFFFF), along({}), 0,
         {"traceStarted 198.18.5.2:65534 0 0 0", kFinished, "traceStarted 198.18.5.2:65535 0 0 0", kFinished}, {}},
        {"empty port range", ports(22, 20), along({}), 0, {}, {}},
        {"port 0 probes port 80", [] { TraceRequest r = trace(0); r.firstPort = 0; return r; }(), along({}), 0,
         {"traceStarted 198.18.5.2:80 0 0 0", kFinished}, {}},
        {"capture that cannot send", portTestRequest(kServer, 80), failing(false, true), 0,
         {kStarted1, "hopStarted 128", kCapture}, {"- - the capture could not send the probe"}},
        {"capture that failed to open", portTestRequest(kServer, 80), failing(true, true), 0,
         {kStarted1, "hopStarted 128", kCapture}, {"- - socket: Operation not permitted"}},
        {"capture failure on every port", ports(7, 8, 5), failing(true, true), 0,
         {"traceStarted 198.18.5.2:7 0 5 0", "hopStarted 1", kCapture, "traceStarted 198.18.5.2:8 0 5 0",
          "hopStarted 1", kCapture},
         {"- - socket: Operation not permitted", "- - socket: Operation not permitted"}},
        {"capture that fails to read in the third probe", portTestRequest(kServer, 80), failing(false, false, 10), 0,
         {kStarted1, "hopStarted 128", "destinationReply 198.18.5.2 0 5 open", "destinationReply 198.18.5.2 1 5 open",
          "hopMessage 198.18.5.2 WinPCap not initialized"},
         {"- - the capture failed while waiting for the answer"}},
        {"no route leads to the destination", portTestRequest(kServer, 80),
         [] { Script s = failing(false, true); s.noRoute = "No route to 198.18.5.2: it is a broadcast address"; return s; }(), 0,
         {kStarted1, "hopStarted 128", "hopMessage 0.0.0.0 NO ROUTE", kFinished},
         {"- - No route to 198.18.5.2: it is a broadcast address"}},
        {"stop while a probe waits", portTestRequest(kServer, 80), along({{}, Destination::Silent}), 10,
         {kStarted1, "hopStarted 128", kFinished}, {}},
        {"stop during a pause with probes left", portTestRequest(kServer, 80), along({{}, Destination::Open}), 100,
         {kStarted1, "hopStarted 128", "destinationReply 198.18.5.2 0 5 open", kFinished}, {}},
        {"stop during the pause after a hop's last probe", trace(3, 1), along({{r1, r2, r3}}), 100,
         {"traceStarted 198.18.5.2:80 0 3 0", "hopStarted 1", "hopReply 198.18.1.1 5 0", "hopFinished 198.18.1.1",
          kFinished},
         {}},
        // The third probe times out at 3000 ms, the moment the stop arrives.
        {"stop at the end of a port's last probe", ports(1, 3, 1), along({{}, Destination::Silent}), 3000,
         {"traceStarted 198.18.5.2:1 0 1 0", "hopStarted 1", "probeTimedOut 0", "probeTimedOut 1", "probeTimedOut 2",
          kFinished},
         {}},
        {"stop in the second port", ports(1, 3, 1), along({{}, Destination::Silent}), 3500,
         join({{"traceStarted 198.18.5.2:1 0 1 0"}, silentHop(1), {kFinished, "traceStarted 198.18.5.2:2 0 1 0"},
               {"hopStarted 1", kFinished}}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.request, c.script, c.stopAtMs);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.reasons, c.reasons);
        // A capture failure's reason is also what the user is told (and
        // acknowledges) at the end of its port; the front ends say it once per walk.
        Lines notices;
        const bool captureFailed = std::any_of(c.lines.begin(), c.lines.end(), [](const std::string& l) {
            return l.find("WinPCap not initialized") != std::string::npos;
        });
        if (captureFailed)
            for (const std::string& reason : c.reasons) notices.push_back(reason.substr(4));  // without "- - "
        EXPECT_EQ(r.notices, notices);
    }
}

// Unrelated frames arrive every millisecond into a capture that holds 64. During
// the pause after a fast answer it fills; an answer that arrives then is lost, or
// read only behind the backlog with a round-trip time that is not its own.
TEST(RunTrace, BusyLinkLosesNoAnswer) {
    struct Case {
        const char* name;
        TraceRequest request;
        ScriptedPath path;
        Lines lines;
    };
    const Case cases[] = {
        {"port test", portTestRequest(kServer, 80), {{}, Destination::Open},
         {kStarted1, "hopStarted 128", "destinationReply 198.18.5.2 0 5 open", "destinationReply 198.18.5.2 1 5 open",
          "destinationReply 198.18.5.2 2 5 open", kFinished}},
        {"trace", trace(3), {{r1, r2}, Destination::Closed},
         join({{"traceStarted 198.18.5.2:80 0 3 0"}, hop(1, "198.18.1.1"), hop(2, "198.18.2.1"),
               {"hopStarted 3", "destinationReply 198.18.5.2 0 5 closed", kFinished}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script busy = along(c.path);
        busy.backgroundEveryMs = 1;
        busy.captureCapacity = 64;
        EXPECT_EQ(run(c.request, busy).lines, c.lines);
    }
}

// A fast answer is followed by the 50 ms floor and a 500 ms pause in 50 ms steps:
// three probes answered in 5 ms take 3 x (5 + 50 + 500) ms. Timed-out probes pause not.
TEST(RunTrace, PacesProbes) {
    std::vector<std::uint32_t> fast{50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50};
    std::vector<std::uint32_t> threeFast;
    for (int i = 0; i < 3; ++i) threeFast.insert(threeFast.end(), fast.begin(), fast.end());
    struct Case {
        const char* name;
        ScriptedPath path;
        std::uint32_t endMs;
        std::vector<std::uint32_t> sleeps;
    };
    const Case cases[] = {
        {"answers in 5 ms", {{}, Destination::Open, 5}, 3 * (5 + 50 + 500), threeFast},
        {"answers in 499 ms pause", {{}, Destination::Open, 499}, 3 * (499 + 500), std::vector<std::uint32_t>(30, 50)},
        {"answers in 500 ms do not", {{}, Destination::Open, 500}, 3 * 500, {}},
        {"silence does not", {{}, Destination::Silent}, 3 * 1000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(portTestRequest(kServer, 80), along(c.path));
        EXPECT_EQ(r.endMs, c.endMs);
        EXPECT_EQ(r.sleeps, c.sleeps);
    }
    // A stop during a pause ends it at the next 50 ms step: the pause starts at
    // 55 ms, the stop comes at 100 ms, the next probe goes out at 105 ms, stops
    // after one read and keeps its floor.
    const RunResult stopped = run(portTestRequest(kServer, 80), along({{}, Destination::Open, 5}), 100);
    EXPECT_EQ(stopped.endMs, 105u + 1u + 50u);
    EXPECT_EQ(stopped.sleeps, (std::vector<std::uint32_t>{50, 50, 50}));
}

TEST(RunTrace, ChangesItsRequestCopyAsDocumented) {
    TraceRequest r = trace(0);
    r.firstPort = 0;
    r.lastPort = 9;
    r.noPause = 1;
    r.spareFlag = 1;
    const RunResult result = run(r, along({}));
    EXPECT_EQ(result.request.firstPort, 80u);
    EXPECT_EQ(result.request.lastPort, 80u);
    EXPECT_EQ(result.request.noPause, 0);
    EXPECT_EQ(result.request.spareFlag, 0);
    // A given range stays as it is.
    const RunResult ranged = run(ports(20, 22), along({}));
    EXPECT_EQ(ranged.request.firstPort, 20u);
    EXPECT_EQ(ranged.request.lastPort, 22u);
}

TEST(RunTrace, HandsTheNextHopOverrideToTheInterface) {
    ManualClock clock;
    RecordingSink sink;
    std::vector<std::uint32_t> nextHops;
    TraceRequest r = trace(0);
    r.nextHopOverride = "198.18.0.254:7";
    runTrace(r, sink, [&] { return std::make_unique<ScriptedPacketInterface>(&clock, Script{}, nullptr, &nextHops); });
    EXPECT_EQ(nextHops, std::vector<std::uint32_t>{ip("198.18.0.254")});
}

TEST(RunTrace, SocketErrorAtOpenLeavesBeforeAnyReport) {
    ManualClock clock;
    RecordingSink sink;
    Script s;
    s.openFailsWithSocketError = true;
    TraceRequest r = portTestRequest(kServer, 80);
    EXPECT_THROW(runTrace(r, sink, [&] { return std::make_unique<ScriptedPacketInterface>(&clock, s); }),
                 net::SocketException);
    EXPECT_TRUE(sink.lines().empty());
}

namespace {

// The lines with the round-trip times left out: a fast trace measures each
// probe from its own send, so only what answered, and in which order, compares.
Lines withoutTimes(const Lines& lines) {
    Lines out;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        if (w.size() >= 4 && w[0] == "hopReply") w.erase(w.begin() + 2);
        if (w.size() >= 5 && w[0] == "destinationReply") w.erase(w.begin() + 3);
        std::string joined;
        for (const std::string& x : w) joined += (joined.empty() ? "" : " ") + x;
        out.push_back(joined);
    }
    return out;
}

}  // namespace

// Every TTL's probes at once: the same events in the same order as the paced
// trace, ending at the destination's first answer, in a fraction of the time.
TEST(RunTrace, FastTraceReportsWhatThePacedTraceReports) {
    struct Case {
        const char* name;
        TraceRequest request;
        ScriptedPath path;
    };
    const Case cases[] = {
        {"three routers to an open port", trace(30), {{r1, r2, r3}, Destination::Open}},
        {"a closed port behind one router", trace(30), {{r1}, Destination::Closed}},
        {"a silent router, then silence", trace(4), {{r1, 0, r3}, Destination::Silent}},
        {"a router that says no route", trace(30), {{r1}, Destination::Unreachable}},
        {"one probe per hop", trace(30, 1), {{r1, r2}, Destination::Open}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult paced = run(c.request, along(c.path));
        TraceRequest fastRequest = c.request;
        fastRequest.fastTrace = true;
        const RunResult fast = run(fastRequest, along(c.path));
        EXPECT_EQ(withoutTimes(fast.lines), withoutTimes(paced.lines));
        EXPECT_LT(fast.endMs, paced.endMs) << "no floor, no pause, probes overlapping";
        // The message's type, code and words are those of the paced trace.
        EXPECT_EQ(fast.reasons, paced.reasons);
        if (c.path.destination == Destination::Unreachable) {
            EXPECT_EQ(paced.reasons, Lines{"3 3 198.18.5.2: destination unreachable, port unreachable"});
        }
    }
}

// A trace that looks for middleboxes reports each answer's TTL and what the
// quotes show changed, paced or fast alike: here a clamp behind the first
// router, seen in the quotes of the second router on (whole quotes, as Linux
// routers send them). A plain trace reports neither.
TEST(RunTrace, MiddleboxTraceReportsWhatTheQuotesShow) {
    const auto clampAfterFirstRouter = [](const ProbePacket& sent) -> std::vector<ScriptedReply> {
        if (!sent.tcp().syn()) return {};
        const std::uint32_t ttl = sent.ip().timeToLive().get();
        if (ttl > 2) return {{5, tcpReply(sent, 0x12)}};
        Bytes reply = icmpError(sent, 11, ttl == 1 ? r1 : r2, 0, 5, TcpHeader::kLength);
        const std::size_t options = sent.size() - ProbePacket::kLength;
        reply.insert(reply.end(), sent.bytes.begin() + 40, sent.bytes.begin() + 40 + static_cast<std::ptrdiff_t>(options));
        wire::storeBe16(&reply[2], static_cast<std::uint16_t>(reply.size()));
        if (ttl == 2 && options > 0) wire::storeBe16(&reply[28 + 20 + 22], 1200);
        reply[8] = static_cast<std::uint8_t>(65 - ttl);
        return {{5, reply}};
    };
    Script script;
    script.responder = clampAfterFirstRouter;
    TraceRequest request = trace(30, 1);
    request.middleboxes = true;
    const Lines expected = {"traceStarted 198.18.5.2:80 0 30 0",
                            "hopStarted 1", "probeMarks 0 64 ", "hopReply 198.18.1.1 5 0", "hopFinished 198.18.1.1",
                            "hopStarted 2", "probeMarks 0 63 MSS 1460\u21921200", "hopReply 198.18.2.1 5 0",
                            "hopFinished 198.18.2.1", "hopStarted 3", "probeMarks 0 64 ", "destinationReply 198.18.5.2 0 5 open",
                            kFinished};
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "paced");
        request.fastTrace = fast;
        EXPECT_EQ(withoutTimes(run(request, script).lines), withoutTimes(expected));
    }
    request.middleboxes = false;
    const Lines plain = run(request, script).lines;
    EXPECT_TRUE(std::none_of(plain.begin(), plain.end(), [](const std::string& l) { return l.starts_with("probeMarks"); }));
}

// A stop ends a fast trace at the probe it waits for.
TEST(RunTrace, FastTraceStops) {
    TraceRequest request = trace(4);
    request.fastTrace = true;
    const RunResult r = run(request, along({{r1, 0, r3}, Destination::Silent}), 500);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), kFinished);
    EXPECT_LT(r.endMs, 1500u);
}

// Runs started in the same second (here: one after the other at once) must not
// send the same probes, or each would take the other's answers for its own.
TEST(RunTrace, RunsStartedTogetherDrawTheirOwnProbes) {
    std::vector<std::pair<std::uint16_t, std::uint32_t>> firstProbes;  // source port, sequence
    for (int runIndex = 0; runIndex < 4; ++runIndex) {
        ManualClock clock;
        RecordingSink sink;
        std::vector<SentPacket> sent;
        TraceRequest r = portTestRequest(kServer, 80);
        runTrace(r, sink, [&] { return std::make_unique<ScriptedPacketInterface>(&clock, along({{}, Destination::Silent}), &sent); });
        ASSERT_FALSE(sent.empty());
        firstProbes.emplace_back(sent.front().packet.tcp().sourcePort().get(), sent.front().packet.tcp().sequence().get());
    }
    for (std::size_t a = 0; a < firstProbes.size(); ++a)
        for (std::size_t b = a + 1; b < firstProbes.size(); ++b) EXPECT_NE(firstProbes[a], firstProbes[b]) << a << " " << b;
}

// The wait per probe is the request's: a silent port's probes end at it.
TEST(RunTrace, TheWaitPerProbeEndsASilentProbe) {
    for (const std::uint32_t wait : {200u, 1000u, 10000u}) {
        SCOPED_TRACE(wait);
        TraceRequest request = portTestRequest(kServer, 80);
        request.timeoutMs = wait;
        const RunResult r = run(request, along({{}, Destination::Silent}));
        EXPECT_EQ(r.lines, join({{kStarted1}, silentHop(128), {kFinished}}));
        // A timed-out probe is followed by no pause, however short its wait.
        EXPECT_EQ(r.endMs, 3 * wait) << "three probes, each waiting exactly its time";
        EXPECT_TRUE(r.sleeps.empty());
    }
}

// A trace that keeps one flow sends every SYN from one source port, told apart
// by the sequence number alone, and matches its answers as strictly as the
// default trace, whose ports differ from probe to probe.
TEST(RunTrace, KeepOneFlowSendsEveryProbeFromOnePort) {
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "paced");
        const ScriptedPath path{{r1, 0, r2, r3}, Destination::Open};
        auto sendAll = [&](bool oneFlow, std::vector<SentPacket>& sent) {
            ManualClock clock;
            RecordingSink sink;
            TraceRequest r = trace(30);
            r.fastTrace = fast;
            r.keepOneFlow = oneFlow;
            runTrace(r, sink, [&] { return std::make_unique<ScriptedPacketInterface>(&clock, along(path), &sent); });
            return withoutTimes(sink.lines());
        };
        std::vector<SentPacket> classicSent, flowSent;
        const Lines classic = sendAll(false, classicSent);
        const Lines oneFlow = sendAll(true, flowSent);
        EXPECT_EQ(oneFlow, classic);
        std::set<std::uint16_t> classicPorts, flowPorts;
        std::set<std::uint32_t> sequences;
        std::size_t syns = 0;
        for (const SentPacket& s : classicSent)
            if (s.packet.tcp().syn()) classicPorts.insert(s.packet.tcp().sourcePort().get());
        for (const SentPacket& s : flowSent) {
            if (!s.packet.tcp().syn()) continue;
            ++syns;
            flowPorts.insert(s.packet.tcp().sourcePort().get());
            sequences.insert(s.packet.tcp().sequence().get());
        }
        EXPECT_GE(syns, 13u);  // three per router, one the open port answers
        EXPECT_EQ(flowPorts.size(), 1u);
        EXPECT_EQ(sequences.size(), syns);
        EXPECT_GT(classicPorts.size(), 1u);
    }
}
