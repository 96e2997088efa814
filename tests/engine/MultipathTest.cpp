// The multipath trace: the stopping rule's counts, and the walk with node
// control over a scripted diamond whose middle router is chosen by the flow,
// as a load balancer hashing ports does (here: flows in turn, so every run
// meets every branch), read back through the graph a front end builds.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "EngineTestSupport.h"
#include "results/MultipathGraph.h"
#include "trace/MultipathRule.h"
#include "trace/TraceRun.h"

using namespace enginetest;

TEST(MultipathRule, ProbesToRuleOutAFurtherNextHop) {
    const struct {
        std::uint32_t confidence;
        std::vector<std::uint32_t> byNextHopsSeen;  // k = 0, 1, 2, ...
    } table[] = {
        {90, {1, 5, 9, 13, 18, 23, 28}},
        {95, {1, 6, 11, 16, 21, 27, 33, 39, 45, 51, 57, 63, 70, 77, 83, 90, 97}},
        {99, {1, 8, 15, 21, 28, 36, 43}},
    };
    for (const auto& row : table)
        for (std::uint32_t k = 0; k < row.byNextHopsSeen.size(); ++k)
            EXPECT_EQ(multipath::probesToRuleOut(k, row.confidence), row.byNextHopsSeen[k])
                << row.confidence << " % with " << k << " seen";
}

namespace {

const char* const kServer = "198.18.5.2";
const std::uint32_t r1 = ip("198.18.1.1"), r2 = ip("198.18.3.1");

// r1 at TTL 1, one of `width` middle routers at TTL 2 (the flow's), r2 at 3, the open port at 4.
Responder diamond(std::uint32_t width, std::shared_ptr<std::map<std::uint16_t, std::uint32_t>> branchOf) {
    return [=](const ProbePacket& sent) -> std::vector<ScriptedReply> {
        if (!sent.tcp().syn()) return {};
        const std::uint16_t port = sent.tcp().sourcePort().get();
        if (!branchOf->count(port)) {
            const auto next = static_cast<std::uint32_t>(branchOf->size() % width);
            (*branchOf)[port] = next;
        }
        const std::uint32_t middle = ip("198.18.10.1") + (*branchOf)[port] * 256;
        switch (sent.ip().timeToLive().get()) {
            case 1: return {{1, icmpError(sent, 11, r1)}};
            case 2: return {{1, icmpError(sent, 11, middle)}};
            case 3: return {{1, icmpError(sent, 11, r2)}};
            default: return {{1, tcpReply(sent, 0x12)}};
        }
    };
}

// Each probe's flow and answer, as a front end reads them from the reports.
class FlowSink : public RecordingSink {
public:
    results::MultipathGraph graph{95};
    std::vector<results::MultipathProbe> probes;
    void probeFlow(std::uint32_t ttl, std::uint16_t port, std::uint32_t label) override {
        next_ = results::MultipathProbe{};
        next_.ttl = ttl;
        next_.sourcePort = port;
        next_.flowLabel = label;
    }
    void hopReply(const net::InetAddress& router, std::uint32_t rttMs, std::uint32_t k) override {
        RecordingSink::hopReply(router, rttMs, k);
        take(router.toString(), false);
    }
    void destinationReply(const net::InetAddress& from, std::uint32_t k, std::uint32_t rttMs, bool open) override {
        RecordingSink::destinationReply(from, k, rttMs, open);
        take(from.toString(), true);
    }
    void probeTimedOut(std::uint32_t k) override {
        RecordingSink::probeTimedOut(k);
        take("", false);
    }

private:
    void take(std::string responder, bool destination) {
        results::MultipathProbe p = next_;
        p.responder = std::move(responder);
        p.destination = destination;
        probes.push_back(p);
        graph.add(p);
        next_ = {};
    }
    results::MultipathProbe next_;
};

std::string middle(std::uint32_t i) { return "198.18." + std::to_string(10 + i) + ".1"; }

}  // namespace

TEST(MultipathTrace, NodeControlFindsEveryBranchAndDrawsOnlyItsLinks) {
    for (const std::uint32_t width : {2u, 4u}) {
        SCOPED_TRACE(width);
        ManualClock clock;
        FlowSink sink;
        auto branchOf = std::make_shared<std::map<std::uint16_t, std::uint32_t>>();
        ScriptedPacketInterface::Script script;
        script.responder = diamond(width, branchOf);
        TraceRequest r;
        r.host = kServer;
        r.hopCount = 30;
        r.firstPort = r.lastPort = 80;
        r.probesPerHop = 3;
        r.multipathConfidence = 95;
        runTrace(r, sink, [&] { return std::make_unique<ScriptedPacketInterface>(&clock, script); });
        ASSERT_FALSE(sink.lines().empty());
        EXPECT_EQ(sink.lines().back(), "traceFinished 198.18.5.2");

        const std::vector<results::MultipathHop> hops = sink.graph.hops();
        ASSERT_EQ(hops.size(), 4u) << "the walk ends at the destination's TTL";
        EXPECT_EQ(hops[1].interfaces.size(), width);
        EXPECT_EQ(hops[3].interfaces.size(), 1u);
        EXPECT_TRUE(hops[3].interfaces[0].destination);

        std::set<std::pair<std::string, std::string>> expected;
        for (std::uint32_t i = 0; i < width; ++i) {
            expected.insert({"198.18.1.1", middle(i)});
            expected.insert({middle(i), "198.18.3.1"});
        }
        expected.insert({"198.18.3.1", kServer});
        std::set<std::pair<std::string, std::string>> drawn;
        for (const results::MultipathLink& l : sink.graph.links()) drawn.insert({l.from, l.to});
        EXPECT_EQ(drawn, expected);

        // Node control: the next hops of the middle routers are looked for in
        // flows mapped to them one TTL before (new flows are mapped at TTL 2),
        // exactly the rule's count of each one's flows.
        std::set<std::pair<std::uint32_t, std::uint16_t>> sentAt;
        std::map<std::uint16_t, std::string> middleOf;
        for (const results::MultipathProbe& p : sink.probes) {
            sentAt.insert({p.ttl, p.sourcePort});
            if (p.ttl == 2) middleOf[p.sourcePort] = p.responder;
        }
        std::map<std::string, std::uint32_t> throughMiddle;
        for (const results::MultipathProbe& p : sink.probes) {
            if (p.ttl == 3) {
                EXPECT_TRUE(sentAt.count({p.ttl - 1, p.sourcePort})) << p.ttl << " " << p.sourcePort;
            }
            if (p.ttl == 3) ++throughMiddle[middleOf[p.sourcePort]];
        }
        ASSERT_EQ(throughMiddle.size(), width);
        for (const auto& [router, probes] : throughMiddle)
            EXPECT_EQ(probes, multipath::probesToRuleOut(1, 95)) << router;
    }
}

// The graph draws a link only where one flow answered at two consecutive
// TTLs: probes of a classic trace, each in a flow of its own, draw none.
TEST(MultipathGraph, LinksComeFromOneFlowAtConsecutiveTtls) {
    results::MultipathGraph graph(95);
    graph.add({1, 1000, 0, "198.18.1.1", 10, false});
    graph.add({2, 1001, 0, "198.18.2.1", 20, false});
    graph.add({2, 1002, 0, "198.18.3.1", 20, false});
    EXPECT_TRUE(graph.links().empty());
    graph.add({1, 1002, 0, "198.18.1.1", 30, false});
    graph.add({3, 1002, 0, "", -1, false});
    const auto links = graph.links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], (results::MultipathLink{"198.18.1.1", 1, "198.18.3.1", 2}));
    const auto hops = graph.hops();
    ASSERT_EQ(hops.size(), 3u);
    EXPECT_EQ(hops[0].interfaces[0].flows, (std::vector<std::uint16_t>{1000, 1002}));
    EXPECT_DOUBLE_EQ(hops[0].interfaces[0].rttMs, 0.02);
    EXPECT_DOUBLE_EQ(hops[1].interfaces[0].sharePercent, 50.0);
    EXPECT_EQ(hops[2].probesSent, 1u);
    EXPECT_TRUE(hops[2].interfaces.empty());
}
