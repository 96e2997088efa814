#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "trace/GUITraceOutput.h"

using net::InetAddress;

namespace {

std::vector<GUITraceEvent> drain(quarn::Queue<GUITraceEvent>& q) {
    std::vector<GUITraceEvent> all;
    while (!q.empty()) all.push_back(q.pop());
    return all;
}

}  // namespace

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
        {EventKind::Message, 0, 0, 0, 0, 0, "NO ROUTE"},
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
        EXPECT_EQ(got[i].address, expected[i].address);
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

TEST(GUITraceOutput, HopNameFromReverseLookup) {
    quarn::Queue<GUITraceEvent> q;
    GUITraceOutput out(q);
    out.hopFinished(InetAddress(0x7F000001u, 0));
    EXPECT_FALSE(q.pop().text.empty());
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
