// TCPTraceThread running through a helper process: the real tolvane-probe for
// what it refuses and for being killed mid-run, and small shell stand-ins for
// the misbehaviour the real one never shows (garbage, a crash, ignoring stop).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "probeclient/ProbeHelperBatch.h"
#include "probeclient/ProbeHelperRunner.h"
#include "probeprotocol/ProbeProtocol.h"
#include "tests/probe/RecordingOutput.h"
#include "trace/Notifier.h"
#include "trace/NullTraceOutput.h"

namespace {

const std::string kProbe = TOLVANE_PROBE_PATH;

// Long enough for any path here, short enough that a hang fails the test
// instead of the whole ctest run.
constexpr auto kRunBound = std::chrono::seconds(30);

// Waits for the thread to end; false when it did not within the bound.
bool finishes(TCPTraceThread& thread) {
    const auto deadline = std::chrono::steady_clock::now() + kRunBound;
    while (thread.isRunning()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct RunResult {
    std::vector<SinkCall> calls;
    std::string failure;
};

RunResult runThrough(const std::string& helper, const TraceRequest& request, RecordingOutput& output) {
    TCPTraceThread thread(request, output, std::make_unique<ProbeHelperRunner>(helper));
    thread.start();
    if (!finishes(thread)) {
        ADD_FAILURE() << "the run did not end";
        // Leaving would destroy a thread object still in use.
        std::abort();
    }
    return {output.calls(), thread.failureText()};
}

RunResult runThrough(const std::string& helper, const TraceRequest& request) {
    RecordingOutput output;
    return runThrough(helper, request, output);
}

SinkCall message(const std::string& text) { return {"hopMessage", 0, 0, 0, 0, 0, text}; }

// The children of this process (of any of its threads).
std::set<pid_t> children() {
    std::set<pid_t> pids;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return pids;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + task->d_name + "/children");
        pid_t pid;
        while (in >> pid) pids.insert(pid);
    }
    ::closedir(tasks);
    return pids;
}

// A folder of stand-in helpers, removed with the fixture.
class HelperScripts : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/tolvane-probe-test-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        setUserNotifier([this](const std::string& text) {
            std::lock_guard lock(mutex_);
            notices_.push_back(text);
        });
    }
    void TearDown() override {
        setUserNotifier(nullptr);
        for (const auto& f : files_) ::unlink(f.c_str());
        ::rmdir(dir_.c_str());
    }
    // A /bin/sh script as the helper; it is started with an empty environment.
    std::string script(const std::string& name, const std::string& body, mode_t mode = 0755) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), mode);
        files_.insert(path);
        return path;
    }
    std::vector<std::string> notices() {
        std::lock_guard lock(mutex_);
        return notices_;
    }

    std::string dir_;
    std::set<std::string> files_;
    std::mutex mutex_;
    std::vector<std::string> notices_;
};

const TraceRequest kPortTest = portTestRequest("127.0.0.1", 9);

}  // namespace

TEST(ProbeHelper, RefusedRequestsEndAsAFailedStart) {
    // The runner resolves the host and sends its numeric address with the one
    // port; everything else travels as the request has it, and the helper refuses.
    const struct {
        const char* name;
        void (*change)(TraceRequest&);
        const char* problem;
    } cases[] = {
        {"wait", [](TraceRequest& r) { r.timeoutMs = 50; }, "the wait per probe is 50 ms, outside 100 to 10000 ms"},
        {"hops", [](TraceRequest& r) { r.firstTtl = 1; r.hopCount = 256; }, "the hop count 256 is outside 1 to 255"},
        {"probes", [](TraceRequest& r) { r.probesPerHop = 0; }, "the probes per hop 0 are outside 1 to 10"},
        {"TTL", [](TraceRequest& r) { r.firstTtl = 0; }, "the first TTL 0 is outside 1 to 255"},
        {"port range", [](TraceRequest& r) { r.portRangeGiven = true; r.firstPort = 20; r.lastPort = 40; },
         "a port range is not accepted"},
        {"next hop", [](TraceRequest& r) { r.nextHopOverride = "127.0.0.2"; }, "a next-hop override is not accepted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraceRequest request = kPortTest;
        c.change(request);
        const auto result = runThrough(kProbe, request);
        EXPECT_TRUE(result.calls.empty());
        EXPECT_EQ(result.failure, std::string("tolvane-probe refused the request: ") + c.problem);
    }
}

// A destination no probe may reach is refused by the runner itself, with the
// rule named, before any helper is started (here one that could not start).
TEST(ProbeHelper, DestinationsNoProbeMayReachAreRefusedBeforeAHelperStarts) {
    const struct {
        const char* host;
        const char* problem;
    } cases[] = {
        {"224.0.0.1", "the destination 224.0.0.1 is a multicast address"},
        {"0.1.2.3", "the destination 0.1.2.3 is in 0.0.0.0/8, which names this network, not a host"},
        {"fe80::1", "the destination fe80::1 is a link-local address, which needs a device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        TraceRequest request = kPortTest;
        request.host = c.host;
        const auto result = runThrough("/nonexistent/tolvane-probe", request);
        EXPECT_TRUE(result.calls.empty());
        EXPECT_EQ(result.failure, c.problem);
    }

    // In a list, that server alone ends with the rule; the others go to the helper.
    struct Sinks : ServerTestSinks {
        NullTraceOutput output;
        std::vector<std::string> failures{2};
        ITraceOutput& server(std::size_t) override { return output; }
        void serverEnded(std::size_t index, const std::string& failure) override { failures.at(index) = failure; }
        bool isStopRequested() override { return false; }
    } sinks;
    std::vector<TraceRequest> list{portTestRequest("224.0.0.1", 80), kPortTest};
    runServerTestsThroughHelper(list, sinks, 2, "/nonexistent/tolvane-probe");
    EXPECT_EQ(sinks.failures[0], "the destination 224.0.0.1 is a multicast address");
    EXPECT_EQ(sinks.failures[1].rfind("tolvane-probe could not be started (/nonexistent/tolvane-probe)", 0), 0u)
        << sinks.failures[1];
}

TEST(ProbeHelper, BadInputToTheBinaryIsRefusedWithAMessage) {
    char templ[] = "/tmp/tolvane-probe-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const std::string dir = templ;
    const struct {
        const char* name;
        std::string input;
        const char* args;
        const char* problem;
    } cases[] = {
        {"nothing", "", "", "no request line before the end of input"},
        {"not a request", "stop\n", "", "malformed request: not a request line"},
        {"short request", "request 127.0.0.1 1 1000 128 0 9\n", "", "malformed request: 'request' needs 13 fields, not 6"},
        {"negative hops", "request 127.0.0.1 -1 1000 128 0 9 9 3 0 % % % 0\n", "", "malformed request: bad number '-1'"},
        {"overlong", std::string(probe::kMaxLineLength + 10, 'r'), "", "the request line is too long"},
        {"zero TTL", "request 127.0.0.1 1 1000 0 0 9 9 3 0 % % % 0\n", "", "the first TTL 0 is outside 1 to 255"},
        {"a name", "request localhost 1 1000 128 0 9 9 3 0 % % % 0\n", "",
         "the host \"localhost\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"a port scan", "request 127.0.0.1 1 1000 128 1 1 20 3 0 % % % 0\n", "", "a port range is not accepted"},
        {"port 0", "request 127.0.0.1 1 1000 128 0 0 0 3 0 % % % 0\n", "", "the port 0 is outside 1 to 65535"},
        {"next hop", "request 127.0.0.1 1 1000 128 0 9 9 3 0 127.0.0.2 % % 0\n", "", "a next-hop override is not accepted"},
        // The kernel's local routes decide; no test network owns this address on the host.
        {"another station's source", "request 127.0.0.1 1 1000 128 0 9 9 3 0 % 198.18.9.9 % 0\n", "",
         "the source address 198.18.9.9 is not one of this host's addresses"},
        // Destinations no probe may reach, and what the host's adapters rule out.
        {"this network", "request 0.1.2.3 1 1000 128 0 9 9 3 0 % % % 0\n", "",
         "the destination 0.1.2.3 is in 0.0.0.0/8, which names this network, not a host"},
        {"the loopback subnet's broadcast", "request 127.255.255.255 1 1000 128 0 9 9 3 0 % % % 0\n", "",
         "the destination 127.255.255.255 is the broadcast address of the local subnet 127.0.0.0/8"},
        {"a loopback source toward another host", "request 198.18.9.9 1 1000 128 0 9 9 3 0 % 127.0.0.2 % 0\n", "",
         "the source address 127.0.0.2 is a loopback address, which only reaches this host"},
        {"IPv4-compatible", "request ::198.18.4.2 1 1000 128 0 9 9 3 0 % % % 0\n", "",
         "the destination ::198.18.4.2 is an IPv4-compatible address"},
        {"arguments", "request 127.0.0.1 1 1000 128 0 9 9 3 0 % % % 0\n", " -i lo",
         "tolvane-probe takes no arguments; it reads one request on standard input"},
        // The multi-request form: its count and width are bounded, and every request is checked as a lone one.
        {"an empty batch", "batch 0 4\n", "", "malformed batch: a batch of no requests"},
        {"a batch too long", "batch 4097 4\n", "", "malformed batch: bad number '4097'"},
        {"too many at once", "batch 2 65\n", "", "malformed batch: bad number '65'"},
        {"a batch cut short", "batch 2 4\nrequest 127.0.0.1 1 1000 128 0 9 9 3 0 % % % 0\n", "",
         "no request line before the end of input"},
        {"a batch with a name", "batch 2 4\nrequest 127.0.0.1 1 1000 128 0 9 9 3 0 % % % 0\n"
                                "request localhost 1 1000 128 0 9 9 3 0 % % % 0\n", "",
         "request 1: the host \"localhost\" is not a numeric IPv4 or IPv6 address (the program resolves names itself)"},
        {"a batch with a port scan", "batch 1 1\nrequest 127.0.0.1 1 1000 128 1 1 20 3 0 % % % 0\n", "",
         "request 0: a port range is not accepted"},
        {"a batch with no request", "batch 1 1\nstop\n", "", "malformed request 0: not a request line"},
        {"a batch with a subnet's broadcast", "batch 1 1\nrequest 127.255.255.255 1 1000 128 0 9 9 3 0 % % % 0\n", "",
         "request 0: the destination 127.255.255.255 is the broadcast address of the local subnet 127.0.0.0/8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
        std::ofstream(in, std::ios::binary) << c.input;
        const std::string command = "'" + kProbe + "'" + c.args + " <" + in + " >" + out + " 2>" + err;
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        std::string outText, errText;
        std::getline(std::ifstream(out), outText);
        std::getline(std::ifstream(err), errText);
        EXPECT_EQ(outText, probe::refusedLine(c.problem));
        EXPECT_EQ(errText, std::string("tolvane-probe: request refused: ") + c.problem);
        for (const auto& f : {in, out, err}) ::unlink(f.c_str());
    }
    ::rmdir(dir.c_str());
}

TEST(ProbeHelper, HelperKilledMidRunEndsTheWalkWithAMessage) {
    RecordingOutput output;
    const std::set<pid_t> before = children();
    output.onCall = [&](const SinkCall& call) {
        if (call.slot != "hopStarted") return;
        for (const pid_t pid : children())
            if (!before.count(pid)) ::kill(pid, SIGKILL);
    };
    const auto result = runThrough(kProbe, kPortTest, output);
    ASSERT_GE(result.calls.size(), 3u);
    EXPECT_EQ(result.calls[0].slot, "traceStarted");
    EXPECT_EQ(result.calls[1], (SinkCall{"hopStarted", 0, 0, 128, 0, 0, {}}));
    EXPECT_EQ(result.calls.back(), message("tolvane-probe ended by signal 9 (Killed)"));
    for (const auto& call : result.calls) EXPECT_NE(call.slot, "traceFinished");
    EXPECT_EQ(result.failure, "tolvane-probe ended by signal 9 (Killed)");
}

TEST_F(HelperScripts, HelperThatCannotStartIsAFailedStart) {
    const std::string notExecutable = script("plain-file", "exit 0", 0644);
    const struct {
        std::string path;
        std::string failure;
    } cases[] = {
        {dir_ + "/missing", "tolvane-probe could not be started (" + dir_ + "/missing): No such file or directory"},
        {notExecutable, "tolvane-probe could not be started (" + notExecutable + "): Permission denied"},
    };
    for (const auto& c : cases) {
        const auto result = runThrough(c.path, kPortTest);
        EXPECT_TRUE(result.calls.empty());
        EXPECT_EQ(result.failure, c.failure);
    }
}

TEST_F(HelperScripts, MisbehavingHelperEndsTheRunWithoutAHang) {
    const std::string started = "read -r request\necho 'traceStarted 127.0.0.1:9 0 1 0'\n";
    const SinkCall traceStarted{"traceStarted", 0x7F000001u, 9, 0, 1, 0, {}};
    const struct {
        const char* name;
        std::string body;
        std::vector<SinkCall> calls;
        std::string failure;
    } cases[] = {
        {"garbage in a walk", started + "echo 'hello world'\n/bin/sleep 30",
         {traceStarted, message("tolvane-probe sent an unreadable line (unknown line 'hello')")},
         "tolvane-probe sent an unreadable line (unknown line 'hello')"},
        {"garbage before a walk", "read -r request\necho 'traceStarted 1.2.3.4 0 1 0'\n/bin/sleep 30",
         {},
         "tolvane-probe sent an unreadable line (address without a port)"},
        {"crash in a walk", started + "echo 'hopStarted 128'\nkill -s SEGV $$",
         {traceStarted, {"hopStarted", 0, 0, 128, 0, 0, {}}, message("tolvane-probe ended by signal 11 (Segmentation fault)")},
         "tolvane-probe ended by signal 11 (Segmentation fault)"},
        {"cut line", started + "printf 'hopSta'",
         {traceStarted, message("tolvane-probe ended in the middle of a line")},
         "tolvane-probe ended in the middle of a line"},
        {"odd exit after the walk", started + "echo 'traceFinished 127.0.0.1:9'\nexit 7",
         {traceStarted, {"traceFinished", 0x7F000001u, 9, 0, 0, 0, {}}},
         "tolvane-probe exited with status 7"},
        {"output closed, still running", started + "exec >&- <&-\n/bin/sleep 30",
         {traceStarted, message("tolvane-probe did not exit and was killed")},
         "tolvane-probe did not exit and was killed"},
        {"a report after the end of the run", started + "echo 'runEnded'\necho 'hopStarted 1'\n/bin/sleep 30",
         {traceStarted, message("tolvane-probe reported after the end of its run")},
         "tolvane-probe reported after the end of its run"},
        // The end of the run said, but the helper then dies: what it reported stands.
        {"the end of the run, then a crash", started + "echo 'traceFinished 127.0.0.1:9'\necho runEnded\nexec >&- <&-\nkill -s SEGV $$",
         {traceStarted, {"traceFinished", 0x7F000001u, 9, 0, 0, 0, {}}},
         ""},
        {"an error after the request", "read -r request\necho 'failed InetAddress::hostToAddr:%20Host%20not%20found'\nexit 3",
         {},
         "InetAddress::hostToAddr: Host not found"},
        // As the helper ends when it is one too many for its user: the request it
        // never read resets the connection behind its last line.
        {"an error before the request is read",
         "echo 'failed tolvane-probe:%20too%20many%20helpers%20running%20for%20this%20user%20(64)'\nexit 3",
         {},
         "tolvane-probe: too many helpers running for this user (64)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = runThrough(script("helper", c.body), kPortTest);
        EXPECT_EQ(result.calls, c.calls);
        EXPECT_EQ(result.failure, c.failure);
    }
}

TEST_F(HelperScripts, StopReachesTheHelperAndItsLastReportsArrive) {
    // Stands in for a run that reports until it reads "stop", then ends its walk.
    const std::string helper = script("helper",
                                      "read -r request\n"
                                      "echo 'traceStarted 127.0.0.1:9 0 30 0'\n"
                                      "echo 'hopStarted 1'\n"
                                      "while read -r line; do [ \"$line\" = stop ] && break; done\n"
                                      "echo 'hopMessage 0.0.0.0:0 NO%20ROUTE'\n"
                                      "echo 'traceFinished 127.0.0.1:9'");
    RecordingOutput output;
    output.onCall = [&](const SinkCall& call) {
        if (call.slot == "hopStarted") output.requestStop();
    };
    const auto result = runThrough(helper, kPortTest, output);
    const std::vector<SinkCall> expected = {
        {"traceStarted", 0x7F000001u, 9, 0, 30, 0, {}},
        {"hopStarted", 0, 0, 1, 0, 0, {}},
        message("NO ROUTE"),
        {"traceFinished", 0x7F000001u, 9, 0, 0, 0, {}},
    };
    EXPECT_EQ(result.calls, expected);
    EXPECT_EQ(result.failure, "");
}

TEST_F(HelperScripts, AHelperThatEndsBeforeReadingTheStopEndsWell) {
    // A trace stops once the destination has answered; a helper already at its end
    // exits with that "stop" unread, which resets the channel: no failure.
    const std::string helper = script("helper",
                                      "read -r request\n"
                                      "echo 'traceStarted 127.0.0.1:9 0 30 0'\n"
                                      "echo 'hopStarted 1'\n"
                                      "echo 'destinationReply 127.0.0.1:9 0 5 1'\n"
                                      "/bin/sleep 0.3\n"
                                      "echo 'traceFinished 127.0.0.1:9'");
    RecordingOutput output;
    output.onCall = [&](const SinkCall& call) {
        if (call.slot == "destinationReply") output.requestStop();
    };
    const auto result = runThrough(helper, kPortTest, output);
    ASSERT_FALSE(result.calls.empty());
    EXPECT_EQ(result.calls.back().slot, "traceFinished");
    EXPECT_EQ(result.failure, "");
}

// The real helper says its run ended and ends its output before it closes its
// capture, whose close waits on the kernel. The run ends with every report while
// that helper still runs; it is reaped aside (killed after the grace), no zombie.
TEST_F(HelperScripts, TheRunEndsAtTheEndOfOutputAndTheHelperIsReapedAside) {
    const std::string pidFile = dir_ + "/pid";
    files_.insert(pidFile);
    const struct {
        const char* name;
        const char* closing;  // what the helper does after its output ended
        bool stillClosing;    // surely still at it when the run has ended
    } cases[] = {
        {"a close that ends", "/bin/sleep 0.2", false},
        {"a close that never ends", "/bin/sleep 60", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(pidFile.c_str());
        const std::string helper = script("helper",
                                          "echo $$ >" + pidFile + "\n"
                                          "read -r request\n"
                                          "echo 'traceStarted 127.0.0.1:9 0 1 0'\n"
                                          "echo 'hopStarted 128'\n"
                                          "echo 'destinationReply 127.0.0.1:9 0 5 1'\n"
                                          "echo 'traceFinished 127.0.0.1:9'\n"
                                          "echo runEnded\n"
                                          "exec >&- <&-\n" +
                                              std::string(c.closing));
        const auto result = runThrough(helper, kPortTest);
        const std::vector<SinkCall> expected = {
            {"traceStarted", 0x7F000001u, 9, 0, 1, 0, {}},
            {"hopStarted", 0, 0, 128, 0, 0, {}},
            {"destinationReply", 0x7F000001u, 9, 0, 5, 1, {}},
            {"traceFinished", 0x7F000001u, 9, 0, 0, 0, {}},
        };
        EXPECT_EQ(result.calls, expected);
        EXPECT_EQ(result.failure, "");
        pid_t pid = 0;
        std::ifstream(pidFile) >> pid;
        ASSERT_GT(pid, 0);
        if (c.stillClosing) {
            EXPECT_TRUE(children().count(pid)) << "the run waited for the helper's exit";
        }
        // Reaped within the grace (3 s) and some slack: no longer a child, not even a zombie.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (children().count(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(children().count(pid)) << "the helper was never reaped";
    }
}

TEST_F(HelperScripts, HelperThatIgnoresStopIsKilled) {
    const std::string helper = script("helper", "read -r request\necho 'traceStarted 127.0.0.1:9 0 1 0'\n/bin/sleep 60");
    RecordingOutput output;
    output.onCall = [&](const SinkCall&) { output.requestStop(); };
    const auto result = runThrough(helper, kPortTest, output);
    ASSERT_EQ(result.calls.size(), 2u);
    EXPECT_EQ(result.calls[1], message("tolvane-probe did not stop and was killed"));
}

// A helper stuck inside a call (as in a capture read that never returns) reports
// nothing and never reads the stop; nobody asks it to stop, and the run still ends.
TEST_F(HelperScripts, HelperThatFallsSilentInItsRunIsKilled) {
    const std::string helper =
        script("helper", "read -r request\necho 'traceStarted 127.0.0.1:9 0 1 0'\necho 'hopStarted 128'\n/bin/sleep 60");
    TraceRequest request = kPortTest;
    request.timeoutMs = 50;  // silence limit 10 x 50 ms + 5000 ms
    const auto result = runThrough(helper, request);
    const std::string problem = "tolvane-probe reported nothing for 5500 ms and was killed";
    const std::vector<SinkCall> expected = {
        {"traceStarted", 0x7F000001u, 9, 0, 1, 0, {}},
        {"hopStarted", 0, 0, 128, 0, 0, {}},
        message(problem),
    };
    EXPECT_EQ(result.calls, expected);
    EXPECT_EQ(result.failure, problem);
}

TEST_F(HelperScripts, CaptureDriverMessageWaitsForTheNotifier) {
    // The helper goes on only after "ack", as the worker waits for the message box.
    const std::string helper = script("helper",
                                      "read -r request\n"
                                      "echo 'traceStarted 127.0.0.1:9 0 1 0'\n"
                                      "echo 'notify first%20line%0A%0Asecond'\n"
                                      "read -r answer\n"
                                      "echo \"hopMessage 0.0.0.0:0 $answer\"");
    RecordingOutput output;
    std::vector<std::string> noticesAtMessage;
    output.onCall = [&](const SinkCall& call) {
        if (call.slot == "hopMessage") noticesAtMessage = notices();
    };
    const auto result = runThrough(helper, kPortTest, output);
    ASSERT_EQ(result.calls.size(), 2u);
    EXPECT_EQ(result.calls[1], message("ack"));
    EXPECT_EQ(noticesAtMessage, std::vector<std::string>{"first line\n\nsecond"});
}
