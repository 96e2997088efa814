// The quick test over the shared table of paths: the verdict of each server
// is the three-probe test's, from the probes it sent; silence is tried again
// after a time-out learnt from the answers seen; the probes leave within the
// send budget.
#include <gtest/gtest.h>

#include <map>

#include "EngineTestSupport.h"
#include "PathTable.h"
#include "trace/Notifier.h"
#include "trace/QuickPace.h"
#include "trace/ServerTestRun.h"

using namespace enginetest;
using pathtable::PathPlan;

namespace {

using Lines = std::vector<std::string>;

// Each server's destination answers as its path says (a port test's TTL passes every hop).
Responder network(const std::vector<PathPlan>& paths) {
    std::map<std::uint32_t, std::pair<PathPlan, std::shared_ptr<unsigned>>> byAddress;
    for (const PathPlan& p : paths) byAddress[ip(p.destination.address.c_str())] = {p, std::make_shared<unsigned>(0)};
    return [byAddress](const ProbePacket& sent) -> std::vector<ScriptedReply> {
        const auto found = byAddress.find(sent.ip().destination().get());
        if (found == byAddress.end() || !sent.tcp().syn()) return {};
        const auto& [path, seen] = found->second;
        if (path.destination.lost.count(++*seen)) return {};
        const std::uint32_t ms = path.destination.rttMs;
        switch (path.answer) {
            case pathtable::Answer::Open: return {{ms, tcpReply(sent, 0x12)}};
            case pathtable::Answer::Closed: return {{ms, tcpReply(sent, 0x14)}};
            case pathtable::Answer::Silent: return {};
            case pathtable::Answer::Unreachable: return {{ms, icmpError(sent, 3, sent.ip().destination().get(), 3)}};
            case pathtable::Answer::Redirect: return {{ms, icmpError(sent, 5, sent.ip().destination().get(), 1)}};
        }
        return {};
    };
}

struct Sinks : ServerTestSinks {
    explicit Sinks(std::size_t n) : sinks(n) {}
    ITraceOutput& server(std::size_t index) override { return sinks[index]; }
    void serverEnded(std::size_t, const std::string&) override {}
    bool isStopRequested() override { return false; }
    std::vector<RecordingSink> sinks;
};

struct ListRun {
    std::vector<Lines> lines;
    std::vector<SentPacket> sent;
    std::uint32_t endMs = 0;
};

ListRun runList(const std::vector<PathPlan>& paths, bool quick, std::uint32_t rate = 5000, std::size_t copies = 1) {
    ManualClock clock;
    std::vector<TraceRequest> requests;
    for (std::size_t c = 0; c < copies; ++c)
        for (const PathPlan& p : paths) {
            requests.push_back(portTestRequest(p.destination.address, 80));
            requests.back().quickTest = quick;
            requests.back().sendRate = rate;
        }
    Sinks sinks(requests.size());
    ListRun run;
    ScriptedPacketInterface::Script script;
    script.responder = network(paths);
    setUserNotifier([](const std::string&) {});
    runServerTests(requests, sinks, 1,
                   [&] { return std::make_unique<ScriptedPacketInterface>(&clock, script, &run.sent); });
    setUserNotifier({});
    for (const RecordingSink& s : sinks.sinks) run.lines.push_back(s.lines());
    run.endMs = clock.elapsed();
    return run;
}

// What a row shows: the port's answer (open, closed, a message) or that nothing answered.
std::string verdict(const Lines& lines) {
    for (const std::string& line : lines) {
        if (line.rfind("destinationReply", 0) == 0) return line.substr(line.rfind(' ') + 1);
        if (line.rfind("hopMessage", 0) == 0) return line;
    }
    return "no answer";
}

std::size_t synsTo(const std::vector<SentPacket>& sent, const std::string& address) {
    std::size_t n = 0;
    for (const SentPacket& p : sent) n += p.packet.tcp().syn() && p.packet.ip().destination().get() == ip(address.c_str());
    return n;
}

}  // namespace

TEST(QuickTest, GivesTheVerdictsOfTheThreeProbeTestFromTheProbesItSent) {
    const std::vector<PathPlan> paths = pathtable::loadPaths(TOLVANE_TEST_PATHS);
    const ListRun full = runList(paths, false);
    const ListRun quick = runList(paths, true);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].name);
        // Beside answers of a few ms the learnt time-out is its floor: a server
        // slower than its three tries' time-outs is timed out, as in nmap's scan
        // (TheLastTryWaitsOnlyItsLearntTimeOut).
        const bool slowerThanTheTries = paths[i].destination.rttMs >= kQuickTries * kQuickFloorMs;
        EXPECT_EQ(verdict(quick.lines[i]), slowerThanTheTries ? "no answer" : verdict(full.lines[i]));
        // Every probe sent has its line in the row: the answer, or its time-out.
        std::size_t reported = 0;
        for (const std::string& line : quick.lines[i])
            reported += line.rfind("probeTimedOut", 0) == 0 || line.rfind("destinationReply", 0) == 0 ||
                        line.rfind("hopMessage", 0) == 0;
        EXPECT_EQ(reported, synsTo(quick.sent, paths[i].destination.address));
        EXPECT_LE(reported, 3u);
        EXPECT_EQ(quick.lines[i].back(), full.lines[i].back()) << "the row ends as the three-probe test's";
    }
    EXPECT_LT(quick.endMs, full.endMs);
}

// Beside servers that answer in 5 ms, a silent one is tried again after the
// learnt time-out's floor (100 ms), not after the whole wait; alone, after the wait.
TEST(QuickTest, SilenceIsTriedAgainAfterTheLearntTimeOut) {
    std::vector<PathPlan> paths;
    for (int i = 0; i < 8; ++i)
        paths.push_back(pathtable::parsePath("fast", "destination 198.18.7." + std::to_string(i + 1) + " open 5\n"));
    paths.push_back(pathtable::parsePath("silent", "destination 198.18.7.99 silent 0\n"));
    for (const bool alone : {false, true}) {
        SCOPED_TRACE(alone ? "alone" : "beside fast servers");
        const ListRun run = runList(alone ? std::vector<PathPlan>{paths.back()} : paths, true);
        std::vector<std::uint32_t> at;
        for (const SentPacket& p : run.sent)
            if (p.packet.ip().destination().get() == ip("198.18.7.99")) at.push_back(p.atMs);
        ASSERT_EQ(at.size(), 3u) << "the first SYN and two more";
        const std::uint32_t expected = alone ? 1000 : 100;
        EXPECT_EQ(at[1] - at[0], expected);
        EXPECT_EQ(at[2] - at[1], expected);
    }
}

// Beside servers that answer in 5 ms the last try waits only its learnt
// time-out (100 ms), not until the first SYN's whole wait has passed; an
// answer to an earlier try that comes while a later one waits still counts.
// Alone, nothing is learnt, and each try waits the whole wait.
TEST(QuickTest, TheLastTryWaitsOnlyItsLearntTimeOut) {
    struct Case {
        const char* name;
        const char* answer;  // the server's, as a path says it
        bool alone;
        std::string verdict;
        std::uint32_t endMs;  // of the run, on the manual clock
    };
    const std::vector<Case> cases = {
        {"silent beside fast servers", "silent 0", false, "no answer", 300},
        {"answers the first try while the third waits", "open 250", false, "open", 250},
        {"answers after the last try's time-out", "closed 350", false, "no answer", 300},
        {"answers in 350 ms alone", "closed 350", true, "closed", 350},
        {"silent alone", "silent 0", true, "no answer", 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PathPlan> paths;
        paths.push_back(pathtable::parsePath("tested", std::string("destination 198.18.7.99 ") + c.answer + "\n"));
        if (!c.alone)
            for (int i = 0; i < 8; ++i)
                paths.push_back(
                    pathtable::parsePath("fast", "destination 198.18.7." + std::to_string(i + 1) + " open 5\n"));
        const ListRun run = runList(paths, true);
        EXPECT_EQ(verdict(run.lines[0]), c.verdict);
        EXPECT_EQ(run.endMs, c.endMs);
    }
}

// The probes leave within the budget: by any time t, no more than the bucket
// (10 ms of probes) and the rate's share of t.
TEST(QuickTest, ProbesLeaveWithinTheSendBudget) {
    const std::vector<PathPlan> paths = pathtable::loadPaths(TOLVANE_TEST_PATHS);
    for (const std::uint32_t rate : {100u, 1000u}) {
        SCOPED_TRACE(rate);
        const ListRun run = runList(paths, true, rate, 10);
        std::size_t syns = 0;
        const double burst = std::max(1.0, rate / 100.0);
        for (const SentPacket& p : run.sent) {
            if (!p.packet.tcp().syn()) continue;
            ++syns;
            EXPECT_LE(syns, burst + rate * p.atMs / 1000.0 + 1) << "at " << p.atMs << " ms";
        }
        EXPECT_GE(syns, 10 * paths.size());
    }
}
