#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "EngineTestSupport.h"
#include "net/SocketException.h"
#include "trace/Notifier.h"
#include "trace/TCPTraceThread.h"

using namespace enginetest;

namespace {

using Lines = std::vector<std::string>;
using Script = ScriptedPacketInterface::Script;

// Owners never join: they poll the running flag, as the windows do.
bool waitUntilEnded(const thread::Thread& t, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (t.isRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !t.isRunning();
}

std::unique_ptr<TraceRunner> scripted(ManualClock* clock, Script script) {
    return std::make_unique<InProcessTraceRunner>(
        [clock, script] { return std::make_unique<ScriptedPacketInterface>(clock, script); });
}

Script along(ScriptedPath path) {
    Script s;
    s.responder = respondAlong(std::move(path));
    return s;
}

const Lines kOpenPortTest{"traceStarted 198.18.5.2:80 0 1 0", "hopStarted 128", "destinationReply 198.18.5.2 0 5 open",
                          "destinationReply 198.18.5.2 1 5 open", "destinationReply 198.18.5.2 2 5 open",
                          "traceFinished 198.18.5.2"};

}  // namespace

TEST(TCPTraceThread, RunsItsOwnCopyAndRunsAgain) {
    ManualClock clock;
    RecordingSink sink;
    TraceRequest request = portTestRequest("198.18.5.2", 0);
    request.lastPort = 0;
    TCPTraceThread t(request, sink, scripted(&clock, along({{}, Destination::Open})));
    request.host = "changed after construction";
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(waitUntilEnded(t));
    EXPECT_EQ(sink.lines(), kOpenPortTest);
    EXPECT_EQ(t.request().firstPort, 80u) << "the run's changes stay in the thread's copy";

    // A rerun of the same object probes the same port again.
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(waitUntilEnded(t));
    Lines twice = kOpenPortTest;
    twice.insert(twice.end(), kOpenPortTest.begin(), kOpenPortTest.end());
    EXPECT_EQ(sink.lines(), twice);
}

// A stop from another thread, on the real clock, while the run waits for replies.
TEST(TCPTraceThread, EndsSoonAfterAStopRequest) {
    RecordingSink sink;
    TraceRequest request = portTestRequest("198.18.5.2", 80);
    request.hopCount = 30;
    request.firstTtl = 1;
    TCPTraceThread t(request, sink, scripted(nullptr, along({{}, Destination::Silent})));
    ASSERT_TRUE(t.start());
    // Stopped once the run is under way (its first hop begun), whenever that is.
    for (int i = 0; i < 2000 && sink.lines().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(sink.lines().size(), 2u) << "the run did not begin";
    sink.requestStop();
    ASSERT_TRUE(waitUntilEnded(t)) << "the run did not end after the stop";
    const Lines lines = sink.lines();
    ASSERT_GE(lines.size(), 3u);
    // The stopped probe is no result: nobody said there is no route.
    EXPECT_EQ(lines[lines.size() - 2].rfind("hopStarted ", 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "traceFinished 198.18.5.2");
    EXPECT_TRUE(sink.reasons().empty());
}

// A run that cannot go on ends with its reason; a capture failure's reason is
// also what the user is told.
TEST(TCPTraceThread, FailuresEndTheRunWithTheirReason) {
    struct Case {
        const char* name;
        Script script;
        Lines lines;
        Lines reasons;
        std::string failureText;
    };
    Script socketError, noCapture;
    socketError.openFailsWithSocketError = true;
    noCapture.openFails = true;
    noCapture.sendFails = true;
    const Case cases[] = {
        {"socket failure while opening: no report, a reason in words", socketError, {}, {},
         "Network is unreachable: 198.18.5.2"},
        {"no capture: the reason travels with the message", noCapture,
         {"traceStarted 198.18.5.2:80 0 1 0", "hopStarted 128", "hopMessage 0.0.0.0 WinPCap not initialized"},
         {"- - socket: Operation not permitted"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> notices{0};
        setUserNotifier([&](const std::string&) { ++notices; });
        ManualClock clock;
        RecordingSink sink;
        TCPTraceThread t(portTestRequest("198.18.5.2", 80), sink, scripted(&clock, c.script));
        ASSERT_TRUE(t.start());
        ASSERT_TRUE(waitUntilEnded(t));
        setUserNotifier({});
        EXPECT_EQ(sink.lines(), c.lines);
        EXPECT_EQ(sink.reasons(), c.reasons);
        EXPECT_EQ(t.failureText(), c.failureText);
        EXPECT_EQ(notices.load(), c.reasons.empty() ? 0 : 1);
    }
}

// Anything else a run throws ends it as a failure with its reason, never as a
// run that came to its end.
TEST(TCPTraceThread, UnexpectedExceptionsEndTheRunAsAFailure) {
    struct Throwing : TraceRunner {
        void (*fail)();
        explicit Throwing(void (*f)()) : fail(f) {}
        void run(TraceRequest&, ITraceOutput&) override { fail(); }
    };
    const struct {
        const char* name;
        void (*fail)();
        const char* failureText;
    } cases[] = {
        {"std::exception", [] { throw std::length_error("frame longer than the snap length"); },
         "frame longer than the snap length"},
        {"anything else", [] { throw 7; }, thread::kUnknownFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        TCPTraceThread t(portTestRequest("198.18.5.2", 80), sink, std::make_unique<Throwing>(c.fail));
        ASSERT_TRUE(t.start());
        ASSERT_TRUE(waitUntilEnded(t));
        EXPECT_EQ(t.failureText(), c.failureText);
    }
}
