#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>

#include "base/WakeDescriptor.h"
#include "trace/GUITraceOutput.h"
#include "trace/ServerTestSession.h"

using net::InetAddress;

namespace {

std::vector<GUITraceEvent> drain(quarn::Queue<GUITraceEvent>& q) {
    std::vector<GUITraceEvent> all;
    while (!q.empty()) all.push_back(q.pop());
    return all;
}

}  // namespace

TEST(GUITraceOutput, AProblemKeepsItsSenderTypeCodeAndReason) {
    quarn::Queue<GUITraceEvent> q;
    GUITraceOutput out(q);
    out.hopProblem(InetAddress(0xC6120401u, 0), "NO ROUTE",
                   ProbeProblem{3, 13, "198.18.4.1: destination unreachable, communication administratively prohibited"});
    out.hopMessage(InetAddress(), "WinPCap not initialized");
    const auto got = drain(q);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, EventKind::Message);
    EXPECT_EQ(got[0].address.getAddress(), 0xC6120401u);
    EXPECT_EQ(got[0].text, "NO ROUTE");
    EXPECT_EQ(got[0].icmpType, 3);
    EXPECT_EQ(got[0].icmpCode, 13);
    EXPECT_EQ(got[0].reason, "198.18.4.1: destination unreachable, communication administratively prohibited");
    EXPECT_EQ(got[1].icmpType, -1);
    EXPECT_EQ(got[1].icmpCode, -1);
    EXPECT_EQ(got[1].reason, "");
}

TEST(GUITraceOutput, EachSlotMakesItsEvent) {
    quarn::Queue<GUITraceEvent> q;
    GUITraceOutput out(q);
    const InetAddress dest(0x0A000001u, 443);
    out.traceStarted(dest, 0, 30, 0);
    out.hopStarted(1);
    out.hopReply(InetAddress(0xC6120001u, 0), 37, 1);
    out.hopMessage(InetAddress(0xC6120001u, 0), "NO ROUTE");
    out.probeTimedOut(2);
    out.destinationReply(dest, 0, 5, true);
    out.destinationReply(dest, 1, 6, false);
    out.hopFinished(InetAddress());
    out.traceFinished(dest);
    out.reserved();

    struct Expect {
        std::int32_t kind;
        std::uint32_t address;
        std::uint16_t port;
        std::int32_t rtt, probe, hop;
        const char* text;
    };
    const Expect expected[] = {
        {EventKind::TraceStarted, 0x0A000001u, 443, 0, 0, 0, " 0 ms"},
        {EventKind::HopStarted, 0, 0, 0, 0, 0, " 0 ms"},
        {EventKind::HopReply, 0xC6120001u, 0, 37, 1, 0, " 37 ms"},
        {EventKind::Message, 0xC6120001u, 0, 0, 0, 0, "NO ROUTE"},  // the sender is kept
        {EventKind::ProbeTimedOut, 0, 0, 0, 2, 0, "*"},
        {EventKind::PortOpen, 0x0A000001u, 0, 5, 0, 0, " 5 ms"},
        {EventKind::PortClosed, 0x0A000001u, 0, 6, 1, 0, " 6 ms"},
        {EventKind::HopFinished, 0, 0, 0, 0, 0, "Request timed out."},
        {EventKind::TraceFinished, 0x0A000001u, 0, 0, 0, 1, "10.0.0.1"},
    };
    const auto got = drain(q);
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].kind, expected[i].kind);
        EXPECT_EQ(got[i].address.getAddress(), expected[i].address);
        EXPECT_EQ(got[i].port, expected[i].port);
        EXPECT_EQ(got[i].rttMs, expected[i].rtt);
        EXPECT_EQ(got[i].probeIndex, expected[i].probe);
        EXPECT_EQ(got[i].hopIndex, expected[i].hop);
        EXPECT_EQ(got[i].text, expected[i].text);
    }
}

TEST(GUITraceOutput, HopIndexCountsFinishedHopsUntilReset) {
    quarn::Queue<GUITraceEvent> q;
    GUITraceOutput out(q);
    out.hopFinished(InetAddress());
    out.hopFinished(InetAddress());
    out.hopReply(InetAddress(0x01020304u, 0), 1, 0);
    out.reset();
    out.hopReply(InetAddress(0x01020304u, 0), 1, 0);
    const auto got = drain(q);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2].hopIndex, 2);
    EXPECT_EQ(got[3].hopIndex, 0);
}

// The texts of a finished hop that no resolver decides. Names looked up in a
// hosts file of known content are the lab's to check (LabTraceRoute reads
// r1, r2, r3 from the lab's own file).
TEST(GUITraceOutput, HopTextsThatNeedNoLookup) {
    const struct {
        const char* name;
        InetAddress hop;
        bool numeric;
        const char* text;
    } cases[] = {
        {"silent hop", InetAddress(), false, "Request timed out."},
        {"silent hop, numeric", InetAddress(), true, "Request timed out."},
        {"answered hop, numeric", InetAddress(0xC6120101u, 0), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quarn::Queue<GUITraceEvent> q;
        GUITraceOutput out(q);
        out.setNumericHops(c.numeric);
        out.hopFinished(c.hop);
        const GUITraceEvent e = q.pop();
        EXPECT_EQ(e.kind, EventKind::HopFinished);
        EXPECT_EQ(e.address.toString(), c.hop.toString());
        EXPECT_EQ(e.text, c.text);
    }
}

TEST(GUITraceOutput, StopFlagAcrossThreads) {
    quarn::Queue<GUITraceEvent> q;
    GUITraceOutput out(q);
    EXPECT_FALSE(out.isStopRequested());
    std::atomic<bool> seen{false};
    std::thread worker([&] {
        for (int i = 0; i < 100000 && !out.isStopRequested(); ++i) {
            out.probeTimedOut(0);
            if (i % 64 == 0) std::this_thread::yield();
        }
        seen = out.isStopRequested();
    });
    out.requestStop();
    worker.join();
    EXPECT_TRUE(seen);
    out.reset();
    EXPECT_FALSE(out.isStopRequested());
}

// The precise time goes with the next answered probe's event only.
TEST(GUITraceOutput, RoundTripInMicrosecondsRidesOnTheNextAnswer) {
    quarn::Queue<GUITraceEvent> q;
    GUITraceOutput out(q);
    out.probeRoundTrip(0, 1234);
    out.hopReply(InetAddress(0xC6120001u, 0), 1, 0);
    out.probeTimedOut(1);
    out.destinationReply(InetAddress(0x0A000001u, 80), 2, 0, true);
    out.probeRoundTrip(3, 87);
    out.destinationReply(InetAddress(0x0A000001u, 80), 3, 0, false);
    const auto events = drain(q);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].rttUs, 1234);
    EXPECT_EQ(events[1].rttUs, -1);
    EXPECT_EQ(events[2].rttUs, -1) << "a time is never carried over to another probe";
    EXPECT_EQ(events[3].rttUs, 87);
}

// A stop wakes whoever waits on the stop descriptor, and a worker waiting for
// the user's OK; a reset makes both quiet again.
TEST(GUITraceOutput, StopReleasesDescriptorWaitsAndTheMessageWait) {
    quarn::Queue<GUITraceEvent> q;
    GUITraceOutput out(q);
    ASSERT_GE(out.stopDescriptor(), 0);
    EXPECT_FALSE(thread::waitReadable({out.stopDescriptor()}, 0));
    std::thread worker([&] { out.userMessage("capture gone"); });
    while (!out.isAwaitingAcknowledgement()) std::this_thread::yield();
    out.requestStop();
    worker.join();  // released by the stop
    EXPECT_TRUE(thread::waitReadable({out.stopDescriptor()}, 0));
    const auto events = drain(q);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::UserMessage);
    EXPECT_EQ(events[0].text, "capture gone");
    out.reset();
    EXPECT_FALSE(thread::waitReadable({out.stopDescriptor()}, 0));

    std::thread acknowledged([&] { out.userMessage("again"); });
    while (!out.isAwaitingAcknowledgement()) std::this_thread::yield();
    out.acknowledge();
    acknowledged.join();
    EXPECT_FALSE(out.isStopRequested());
}

// A sink makes its stop descriptor only once a worker first waits on it: a
// session of a thousand servers holds a few descriptors under a limit of 64,
// not one per server. A stop that came before the descriptor was made still
// finds it readable.
TEST(GUITraceOutput, StopDescriptorIsMadeWhenFirstWaitedOn) {
    struct LimitGuard {
        rlimit before{};
        ~LimitGuard() { ::setrlimit(RLIMIT_NOFILE, &before); }
    } guard;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &guard.before), 0);
    rlimit low = guard.before;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    ServerTestSession session(std::vector<TraceRequest>(1000, portTestRequest("198.18.5.1", 80)), 64);
    EXPECT_EQ(session.size(), 1000u);
    std::vector<std::unique_ptr<quarn::Queue<GUITraceEvent>>> queues;
    std::vector<std::unique_ptr<GUITraceOutput>> sinks;
    for (int i = 0; i < 1000; ++i) {
        queues.push_back(std::make_unique<quarn::Queue<GUITraceEvent>>());
        sinks.push_back(std::make_unique<GUITraceOutput>(*queues.back()));
        sinks.back()->requestStop();
    }
    const int fd = sinks.front()->stopDescriptor();
    ASSERT_GE(fd, 0) << "a descriptor is still to be had";
    EXPECT_TRUE(thread::waitReadable({fd}, 0)) << "the earlier stop is seen";
    sinks.front()->reset();
    EXPECT_FALSE(thread::waitReadable({fd}, 0));
}

namespace {
int OpenDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}
}  // namespace

// A walk of many servers wakes its owner through one descriptor: the session
// holds the same descriptors for one server as for a thousand, every server's
// report and end reach the owner through that one wake, and the last wait
// returns on the worker's end.
TEST(ServerTestSession, OneWakeDescriptorPerWalkWhateverItsSize) {
    std::vector<int> held;  // descriptors the session added, per size
    for (const std::size_t servers : {std::size_t{1}, std::size_t{64}, std::size_t{1000}}) {
        SCOPED_TRACE(servers);
        const int before = OpenDescriptors();
        std::atomic<int> during{0};
        ServerTestSession session(std::vector<TraceRequest>(servers, portTestRequest("198.18.5.1", 80)), 64,
                                  [&](std::vector<TraceRequest>& requests, ServerTestSinks& sinks, std::size_t) {
                                      (void)sinks.stopDescriptor();
                                      for (std::size_t i = 0; i < requests.size(); ++i) {
                                          sinks.server(i).hopStarted(128);
                                          sinks.serverEnded(i, {});
                                      }
                                      during = OpenDescriptors();
                                  });
        ASSERT_TRUE(session.start());
        std::size_t events = 0;
        while (!session.hasEnded()) {
            session.waitForActivity(60000);  // returns on the end's signal: no end is lost to a drain
            events += session.drain([](std::size_t, const GUITraceEvent&) {});
        }
        events += session.drain([](std::size_t, const GUITraceEvent&) {});
        EXPECT_EQ(events, servers);
        for (std::size_t i = 0; i < servers; ++i) EXPECT_TRUE(session.serverEnded(i));
        held.push_back(during.load() - before);
    }
    EXPECT_EQ(held.front(), held.back()) << "descriptors follow the walk, not its servers";
    EXPECT_LE(held.front(), 2) << "the session's wake and its stop";
}
