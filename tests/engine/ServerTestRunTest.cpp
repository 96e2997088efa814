// Many servers at once through one scripted capture, against the walk of
// runTrace as the reference: the same events per server, the same pacing, and
// every answer reaching the probe it answers.
#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <map>

#include "EngineTestSupport.h"
#include "trace/FastProbes.h"
#include "trace/Notifier.h"
#include "trace/ProbeWalk.h"
#include "trace/ServerTestRun.h"
#include "trace/TraceRun.h"

using namespace enginetest;

namespace {

using Lines = std::vector<std::string>;
using Script = ScriptedPacketInterface::Script;

// One server of a list: its address and how its port answers.
struct Server {
    const char* address;
    Destination answer;
    std::uint32_t rttMs = 5;
    std::vector<std::uint32_t> routers = {};  // on the way to it (0: a silent one)
};

// The network of a whole list: each probe is answered as its destination's entry says.
Responder network(const std::vector<Server>& servers) {
    std::map<std::uint32_t, Responder> byAddress;
    for (const Server& s : servers) byAddress[ip(s.address)] = respondAlong({s.routers, s.answer, s.rttMs});
    return [byAddress](const ProbePacket& sent) -> std::vector<ScriptedReply> {
        const auto found = byAddress.find(sent.ip().destination().get());
        return found == byAddress.end() ? std::vector<ScriptedReply>{} : found->second(sent);
    };
}

struct Recorder : ServerTestSinks {
    explicit Recorder(std::size_t n) : sinks(n) {}
    ITraceOutput& server(std::size_t index) override { return sinks[index]; }
    void serverEnded(std::size_t index, const std::string& failure) override {
        endOrder.push_back(index);
        failures[index] = failure;
    }
    bool isStopRequested() override { return stopWhen && stopWhen(); }
    std::vector<RecordingSink> sinks;
    std::vector<std::size_t> endOrder;
    std::map<std::size_t, std::string> failures;
    std::function<bool()> stopWhen;
};

struct ListResult {
    std::vector<Lines> lines;  // per server
    std::vector<Lines> reasons;
    std::uint32_t endMs = 0;
    std::vector<std::uint32_t> sleeps;
    int interfacesMade = 0;
    std::vector<SentPacket> sent;
    std::vector<std::size_t> endOrder;
    std::map<std::size_t, std::string> failures;
};

std::vector<TraceRequest> requestsFor(const std::vector<Server>& servers) {
    std::vector<TraceRequest> requests;
    for (const Server& s : servers) requests.push_back(portTestRequest(s.address, 80));
    return requests;
}

ListResult runList(std::vector<TraceRequest> requests, const Script& script, std::size_t atOnce,
                   std::uint32_t stopAtMs = 0) {
    ManualClock clock;
    Recorder recorder(requests.size());
    if (stopAtMs) recorder.stopWhen = [&clock, stopAtMs] { return clock.elapsed() >= stopAtMs; };
    ListResult r;
    setUserNotifier([](const std::string&) {});
    runServerTests(requests, recorder, atOnce, [&] {
        ++r.interfacesMade;
        return std::make_unique<ScriptedPacketInterface>(&clock, script, &r.sent);
    });
    setUserNotifier({});
    for (const RecordingSink& s : recorder.sinks) {
        r.lines.push_back(s.lines());
        r.reasons.push_back(s.reasons());
    }
    r.endMs = clock.elapsed();
    r.sleeps = clock.sleeps();
    r.endOrder = recorder.endOrder;
    r.failures = recorder.failures;
    return r;
}

// Each request run alone by runTrace, one after the other on one clock.
ListResult runSerially(std::vector<TraceRequest> requests, const Script& script, std::uint32_t stopAtMs = 0) {
    ManualClock clock;
    ListResult r;
    setUserNotifier([](const std::string&) {});
    for (TraceRequest& request : requests) {
        RecordingSink sink;
        if (stopAtMs) sink.stopWhen = [&clock, stopAtMs] { return clock.elapsed() >= stopAtMs; };
        if (!sink.isStopRequested())
            runTrace(request, sink, [&] { return std::make_unique<ScriptedPacketInterface>(&clock, script, &r.sent); });
        r.lines.push_back(sink.lines());
        r.reasons.push_back(sink.reasons());
    }
    setUserNotifier({});
    r.endMs = clock.elapsed();
    r.sleeps = clock.sleeps();
    return r;
}

// The lines with round-trip times left out: with probes in flight together a
// reply may be read a millisecond after another's.
Lines withoutTimes(const Lines& lines) {
    Lines out;
    for (const std::string& line : lines) {
        std::vector<std::string> w;
        for (std::size_t at = 0; at <= line.size();) {
            const std::size_t blank = std::min(line.find(' ', at), line.size());
            w.push_back(line.substr(at, blank - at));
            at = blank + 1;
        }
        if (w.size() >= 4 && w[0] == "hopReply") w.erase(w.begin() + 2);
        if (w.size() >= 5 && w[0] == "destinationReply") w.erase(w.begin() + 3);
        std::string joined;
        for (const std::string& x : w) joined += (joined.empty() ? "" : " ") + x;
        out.push_back(joined);
    }
    return out;
}

Script scripted(Responder responder) {
    Script s;
    s.responder = std::move(responder);
    return s;
}

const std::vector<Server> kMixedList = {
    {"198.18.5.2", Destination::Open},          {"198.18.5.3", Destination::Closed},
    {"198.18.5.4", Destination::Silent},        {"198.18.5.5", Destination::Unreachable},
    {"198.18.5.6", Destination::Redirect},      {"198.18.5.7", Destination::Open, 499},
    {"198.18.5.8", Destination::Closed, 700},   {"198.18.5.9", Destination::Open, 50},
};

// Plans that come to a running walk as the clock passes their moment; a plan
// stops when the clock passes its stop.
struct TimedSource : PlanSource {
    struct Entry {
        Server server;
        std::uint32_t joinAtMs;
        std::uint32_t stopAtMs = 0;  // 0: never stopped
    };
    TimedSource(const ManualClock& clock, std::vector<Entry> entries) : clock(clock), entries(std::move(entries)) {
        for (const Entry& e : this->entries) requests.push_back(portTestRequest(e.server.address, 80));
    }
    std::vector<WalkPlan> take() override {
        std::vector<WalkPlan> plans;
        for (; given < entries.size() && clock.elapsed() >= entries[given].joinAtMs; ++given) {
            TraceRequest& request = requests[given];
            plans.push_back({&request, resolveDestination(request), {}, request.firstPort, request.lastPort});
            joinedAtMs.push_back(clock.elapsed());
        }
        return plans;
    }
    bool isPlanStopped(std::size_t index) override {
        return entries[index].stopAtMs && clock.elapsed() >= entries[index].stopAtMs;
    }
    bool exhausted() override { return given == entries.size(); }

    const ManualClock& clock;
    std::vector<Entry> entries;
    std::deque<TraceRequest> requests;
    std::size_t given = 0;
    std::vector<std::uint32_t> joinedAtMs;
};

struct JoinedResult {
    std::vector<Lines> lines;
    std::vector<std::size_t> endOrder;
    std::vector<std::uint32_t> joinedAtMs;
    std::vector<SentPacket> sent;
    int interfacesMade = 0;
};

JoinedResult runJoined(std::vector<TimedSource::Entry> entries, std::size_t atOnce) {
    std::vector<Server> servers;
    for (const auto& e : entries) servers.push_back(e.server);
    const Script script = scripted(network(servers));
    ManualClock clock;
    TimedSource source(clock, std::move(entries));
    Recorder recorder(source.entries.size());
    JoinedResult r;
    WalkCaptures captures;
    captures.choose = [&](const TraceRequest&, const net::InetAddress& destination, WalkOpenProblem&) {
        if (captures.all.empty()) {
            ++r.interfacesMade;
            captures.all.push_back(std::make_unique<WalkCapture>());
            captures.all.back()->packetInterface =
                PacketInterfaceHandle(std::make_unique<ScriptedPacketInterface>(&clock, script, &r.sent));
            captures.all.back()->packetInterface->open(destination);
            captures.all.back()->usable = true;
        }
        return captures.all.front().get();
    };
    setUserNotifier([](const std::string&) {});
    walkJoinedPlans(source, recorder, atOnce, captures);
    setUserNotifier({});
    for (const RecordingSink& s : recorder.sinks) r.lines.push_back(s.lines());
    r.endOrder = recorder.endOrder;
    r.joinedAtMs = source.joinedAtMs;
    return r;
}

// The time of the first SYN sent to an address.
std::uint32_t firstSynTo(const std::vector<SentPacket>& sent, const char* address) {
    for (const SentPacket& p : sent)
        if (p.packet.ip().destination().get() == ip(address) && p.packet.tcp().syn()) return p.atMs;
    return std::numeric_limits<std::uint32_t>::max();
}

}  // namespace

// One at a time, the list is runTrace's walk server after server: the same
// reports, the same clock at the end, the same floors and pauses.
TEST(ServerTests, OneAtATimeIsTheSerialWalk) {
    struct Case {
        const char* name;
        std::vector<Server> servers;
        Script script;
        std::uint32_t stopAtMs;
    };
    Script openFails = scripted(network({{"198.18.5.2", Destination::Open}}));
    openFails.openFails = true;
    Script sendFails = openFails;
    sendFails.openFails = false;
    sendFails.sendFails = true;
    Script readFails = scripted(network({{"198.18.5.2", Destination::Silent}}));
    readFails.failReadsFrom = 3;
    Script noRoute = scripted(network({}));
    noRoute.noRoute = "no route to 198.18.5.2";
    Script busy = scripted(network(kMixedList));
    busy.backgroundEveryMs = 3;
    const Case cases[] = {
        {"a mixed list", kMixedList, scripted(network(kMixedList)), 0},
        {"a mixed list on a busy link", kMixedList, busy, 0},
        {"a stop while a probe waits", kMixedList, scripted(network(kMixedList)), 2500},
        {"a stop during a pause", {{"198.18.5.2", Destination::Open}}, scripted(network(kMixedList)), 100},
        {"a capture that cannot open", {{"198.18.5.2", Destination::Open}}, openFails, 0},
        {"a capture that cannot send", {{"198.18.5.2", Destination::Open}}, sendFails, 0},
        {"a capture that fails while waiting", {{"198.18.5.2", Destination::Silent}}, readFails, 0},
        {"no route", {{"198.18.5.2", Destination::Open}}, noRoute, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ListResult serial = runSerially(requestsFor(c.servers), c.script, c.stopAtMs);
        const ListResult list = runList(requestsFor(c.servers), c.script, 1, c.stopAtMs);
        EXPECT_EQ(list.lines, serial.lines);
        EXPECT_EQ(list.reasons, serial.reasons);
        EXPECT_EQ(list.endMs, serial.endMs);
        EXPECT_EQ(list.sleeps, serial.sleeps);
    }
}

// Many at once: every server's reports are those it gets alone, through one
// capture, in a fraction of the time; the walks end as their tests end.
TEST(ServerTests, ManyAtOnceGiveTheVerdictsOfOneAtATime) {
    std::vector<Server> list;
    for (int copy = 0; copy < 3; ++copy) list.insert(list.end(), kMixedList.begin(), kMixedList.end());
    const ListResult serial = runSerially(requestsFor(list), scripted(network(list)));
    for (const std::size_t atOnce : {2u, 5u, 24u, 64u}) {
        SCOPED_TRACE(atOnce);
        const ListResult parallel = runList(requestsFor(list), scripted(network(list)), atOnce);
        ASSERT_EQ(parallel.lines.size(), serial.lines.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(withoutTimes(parallel.lines[i]), withoutTimes(serial.lines[i])) << list[i].address << " #" << i;
        EXPECT_EQ(parallel.reasons, serial.reasons);
        EXPECT_EQ(parallel.interfacesMade, 1) << "one capture for the whole list";
        EXPECT_LT(parallel.endMs, serial.endMs);
        EXPECT_EQ(parallel.endOrder.size(), list.size());
    }
    // Each server keeps its own pacing: three answered probes 5 + 50 + 500 ms apart.
    const ListResult parallel = runList(requestsFor(kMixedList), scripted(network(kMixedList)), 8);
    std::vector<std::uint32_t> toFirst;
    for (const SentPacket& p : parallel.sent)
        if (p.packet.ip().destination().get() == ip("198.18.5.2") && p.packet.tcp().syn()) toFirst.push_back(p.atMs);
    ASSERT_EQ(toFirst.size(), 3u);
    EXPECT_GE(toFirst[1] - toFirst[0], 555u);
    EXPECT_GE(toFirst[2] - toFirst[1], 555u);
}

// Replies interleave and strangers answer too: each answer goes to its own
// probe only. The same server twice on one port, a duplicate of every answer,
// and a reply for a probe never sent (its acknowledgement one off) must change
// nobody's verdict.
TEST(ServerTests, NoAnswerReachesAnotherProbe) {
    std::vector<Server> list = kMixedList;
    list.push_back({"198.18.5.2", Destination::Open});  // the same server twice: two walks, two probes in flight
    const Responder honest = network(kMixedList);
    const Responder noisy = [honest](const ProbePacket& sent) {
        std::vector<ScriptedReply> replies = honest(sent);
        if (!sent.tcp().syn()) return replies;
        const std::size_t n = replies.size();
        for (std::size_t i = 0; i < n; ++i) replies.push_back({replies[i].afterMs + 1, replies[i].packet});
        ProbePacket stranger = sent;
        stranger.tcp().sequence().set(sent.tcp().sequence().get() + 7);
        replies.push_back({1, tcpReply(stranger, 0x14)});
        return replies;
    };
    const ListResult serial = runSerially(requestsFor(list), scripted(honest));
    const ListResult parallel = runList(requestsFor(list), scripted(noisy), list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(withoutTimes(parallel.lines[i]), withoutTimes(serial.lines[i])) << list[i].address << " #" << i;
}

// A stop ends every walk under way as it ends one walk (each still says
// traceFinished) and starts no further server; those end without a report.
TEST(ServerTests, AStopEndsTheWalksUnderWayAndStartsNoMore) {
    const ListResult r = runList(requestsFor(kMixedList), scripted(network(kMixedList)), 3, 300);
    ASSERT_EQ(r.lines.size(), kMixedList.size());
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_FALSE(r.lines[i].empty()) << i;
        EXPECT_EQ(r.lines[i].back().rfind("traceFinished", 0), 0u) << i;
    }
    for (std::size_t i = 3; i < kMixedList.size(); ++i) EXPECT_TRUE(r.lines[i].empty()) << i;
    EXPECT_EQ(r.endOrder.size(), kMixedList.size());
}

// A name that does not resolve ends its server at once with the reason; the
// others run.
TEST(ServerTests, AnUnresolvedNameEndsOnlyItsServer) {
    std::vector<TraceRequest> requests = requestsFor({{"198.18.5.2", Destination::Open}});
    requests.insert(requests.begin(), portTestRequest("no-such-host.invalid", 80));
    const ListResult r = runList(requests, scripted(network({{"198.18.5.2", Destination::Open}})), 4);
    EXPECT_TRUE(r.lines[0].empty());
    EXPECT_NE(r.failures.at(0).find("no-such-host.invalid"), std::string::npos);
    EXPECT_EQ(r.failures.at(1), "");
    EXPECT_EQ(r.lines[1].back(), "traceFinished 198.18.5.2");
}

// Fast traces of several targets go out together in one spread order: each
// target's reports are those of its trace alone, and nothing leaves beyond
// the hop its destination answered.
TEST(ServerTests, FastTracesTogetherGiveEachTargetsTraceAlone) {
    const std::uint32_t r1 = ip("198.18.1.1"), r2 = ip("198.18.2.2"), r3 = ip("198.18.3.3");
    const std::vector<Server> targets = {
        {"198.18.5.2", Destination::Open, 5, {r1, r2, r3}},    {"198.18.5.3", Destination::Closed, 5, {r1, r2}},
        {"198.18.5.4", Destination::Silent, 5, {r1, 0, r3}},   {"198.18.5.5", Destination::Unreachable, 5, {r1}},
        {"198.18.5.6", Destination::Open, 300, {r1, 0, 0, r3}}, {"198.18.5.7", Destination::Open, 5, {}},
    };
    for (const std::uint32_t probes : {1u, 3u}) {
        SCOPED_TRACE(probes);
        std::vector<TraceRequest> requests;
        for (const Server& t : targets) {
            TraceRequest r;
            r.host = t.address;
            r.hopCount = 30;
            r.firstPort = r.lastPort = 80;
            r.probesPerHop = probes;
            r.fastTrace = true;
            requests.push_back(r);
        }
        const Script script = scripted(network(targets));
        const ListResult together = runList(requests, script, 1, 600000);
        const ListResult alone = runSerially(requests, script);
        ASSERT_EQ(together.lines.size(), targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE(targets[i].address);
            EXPECT_EQ(withoutTimes(together.lines[i]), withoutTimes(alone.lines[i]));
            EXPECT_EQ(together.reasons[i], alone.reasons[i]);
        }
        EXPECT_LT(together.endMs, alone.endMs);
        // A target's probes go at most a window's TTLs beyond its last result: past
        // the hop its destination answers, only those sent before that answer came.
        for (const Server& t : targets) {
            if (t.answer != Destination::Open && t.answer != Destination::Closed) continue;
            const std::uint32_t reachedAt = static_cast<std::uint32_t>(t.routers.size()) + 1;
            for (const SentPacket& s : together.sent) {
                if (s.packet.ip().destination().get() != ip(t.address) || !s.packet.tcp().syn()) continue;
                EXPECT_LE(s.packet.ip().timeToLive().get(), reachedAt - 1 + FastProbes::spreadAhead(probes)) << t.address;
            }
        }
    }
}

// A plan that comes while another walks joins it at once (or, with one under
// way, when that one ends), through the same capture: each gives the reports
// it gives alone and ends when its own walk does.
TEST(JoinedPlans, APlanThatComesJoinsTheWalkUnderWay) {
    const Server slow{"198.18.5.4", Destination::Silent};
    const Server quick{"198.18.5.2", Destination::Open};
    const ListResult alone = runSerially(requestsFor({slow, quick}), scripted(network({slow, quick})));
    for (const std::size_t atOnce : {1u, 8u}) {
        SCOPED_TRACE(atOnce);
        const JoinedResult r = runJoined({{slow, 0}, {quick, 300}}, atOnce);
        ASSERT_EQ(r.lines.size(), 2u);
        EXPECT_EQ(withoutTimes(r.lines[0]), withoutTimes(alone.lines[0]));
        EXPECT_EQ(withoutTimes(r.lines[1]), withoutTimes(alone.lines[1]));
        EXPECT_EQ(r.interfacesMade, 1);
        ASSERT_EQ(r.joinedAtMs.size(), 2u);
        EXPECT_GE(r.joinedAtMs[1], 300u);
        const std::uint32_t quickBegan = firstSynTo(r.sent, quick.address);
        if (atOnce == 1) {
            EXPECT_EQ(r.endOrder, (std::vector<std::size_t>{0, 1}));
        } else {
            // Under way beside the silent walk, it began the moment it came and ended first.
            EXPECT_LE(quickBegan, r.joinedAtMs[1] + 1);
            EXPECT_EQ(r.endOrder, (std::vector<std::size_t>{1, 0}));
        }
    }
}

// A stop of one plan ends only its walk (it still says traceFinished); the
// plan beside it, and one that comes after the stop, walk on as they would alone.
TEST(JoinedPlans, AStopOfOnePlanLeavesTheOthers) {
    const Server slow{"198.18.5.4", Destination::Silent};
    const Server quick{"198.18.5.2", Destination::Open};
    const Server late{"198.18.5.3", Destination::Closed};
    const ListResult alone = runSerially(requestsFor({slow, quick, late}), scripted(network({slow, quick, late})));
    const JoinedResult r = runJoined({{slow, 0, 200}, {quick, 100}, {late, 400}}, 8);
    ASSERT_EQ(r.lines.size(), 3u);
    ASSERT_FALSE(r.lines[0].empty());
    EXPECT_EQ(r.lines[0].back(), "traceFinished 198.18.5.4");
    EXPECT_LT(r.lines[0].size(), alone.lines[0].size());
    EXPECT_EQ(withoutTimes(r.lines[1]), withoutTimes(alone.lines[1]));
    EXPECT_EQ(withoutTimes(r.lines[2]), withoutTimes(alone.lines[2]));
    EXPECT_EQ(r.endOrder.front(), 0u);
    EXPECT_EQ(r.endOrder.size(), 3u);
}
