// ProbeHelperSession against scripted helpers (/bin/sh stand-ins that speak the
// session form): answers of several tags interleaved on one helper, a stop of
// one run that leaves the other whole, a helper that dies under two runs, one
// that ends itself, one helper kept from run to run and a helper each for runs
// at once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "probeclient/ProbeHelperSession.h"
#include "tests/probe/RecordingOutput.h"
#include "trace/TCPTraceThread.h"

namespace {

constexpr auto kRunBound = std::chrono::seconds(30);
constexpr std::chrono::milliseconds kQuiet = ProbeHelperSession::kQuietEnd;

// A folder of stand-in helpers, removed with the fixture.
class SessionScripts : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/tolvane-session-test-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        for (const auto& f : files_) ::unlink(f.c_str());
        ::rmdir(dir_.c_str());
    }
    // The script reads "session" and one request per tag variable named (t1 for
    // 127.0.0.1, t2 for 127.0.0.2, whichever comes first), then runs the body.
    std::string helper(const std::string& name, const std::string& body, int requests = 2) {
        const std::string path = dir_ + "/" + name;
        std::ofstream out(path);
        out << "#!/bin/sh\nread -r first\n[ \"$first\" = session ] || exit 9\n";
        for (int i = 0; i < requests; ++i)
            out << "read -r tag word host rest\n"
                   "case $host in 127.0.0.1) t1=$tag;; *) t2=$tag;; esac\n";
        out << body << "\n";
        out.close();
        ::chmod(path.c_str(), 0755);
        files_.insert(path);
        return path;
    }

    std::string dir_;
    std::set<std::string> files_;
};

struct SessionRun {
    explicit SessionRun(const char* host) : request(portTestRequest(host, 9)) {}
    TraceRequest request;
    RecordingOutput output;
    std::unique_ptr<TCPTraceThread> thread;
};

// Starts every run through the session, waits for each to end.
void runAll(ProbeHelperSession& session, std::vector<SessionRun*> runs) {
    for (SessionRun* r : runs) {
        r->thread = std::make_unique<TCPTraceThread>(r->request, r->output, session.makeRunner());
        ASSERT_TRUE(r->thread->start());
    }
    const auto deadline = std::chrono::steady_clock::now() + kRunBound;
    for (SessionRun* r : runs)
        while (r->thread->isRunning()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "a run did not end";
                std::abort();  // leaving would destroy a thread still in use
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
}

std::vector<std::string> slots(const RecordingOutput& output) {
    std::vector<std::string> out;
    for (const SinkCall& c : output.calls()) out.push_back(c.slot == "hopMessage" ? "hopMessage " + c.text : c.slot);
    return out;
}

const std::string kBoth =
    "echo \"$t1 traceStarted 127.0.0.1:9 0 1 0\"\n"
    "echo \"$t2 traceStarted 127.0.0.2:9 0 1 0\"\n"
    "echo \"$t1 hopStarted 128\"\n"
    "echo \"$t2 hopStarted 128\"\n";

TEST_F(SessionScripts, InterleavedTagsReachTheirOwnRuns) {
    ProbeHelperSession session(helper("interleaved", kBoth +
                                                         "echo \"$t2 destinationReply 127.0.0.2:0 0 1 1\"\n"
                                                         "echo \"$t1 probeTimedOut 0\"\n"
                                                         "echo \"$t2 traceFinished 127.0.0.2:9\"\n"
                                                         "echo \"$t1 traceFinished 127.0.0.1:9\"\n"
                                                         "echo \"$t2 ended\"\necho \"$t1 ended\"\nread -r end"),
                               kQuiet, 2);
    SessionRun a("127.0.0.1"), b("127.0.0.2");
    runAll(session, {&a, &b});
    EXPECT_EQ(slots(a.output), (std::vector<std::string>{"traceStarted", "hopStarted", "probeTimedOut", "traceFinished"}));
    EXPECT_EQ(slots(b.output), (std::vector<std::string>{"traceStarted", "hopStarted", "destinationReply", "traceFinished"}));
    EXPECT_EQ(a.thread->failureText(), "");
    EXPECT_EQ(b.thread->failureText(), "");
}

TEST_F(SessionScripts, AStopEndsItsOwnRunAlone) {
    // The helper answers the stop of the run it names, then finishes the other.
    ProbeHelperSession session(helper("stop", kBoth +
                                                  "read -r stopped what\n"
                                                  "[ \"$stopped $what\" = \"$t1 stop\" ] || exit 8\n"
                                                  "echo \"$t1 traceFinished 127.0.0.1:9\"\necho \"$t1 ended\"\n"
                                                  "echo \"$t2 destinationReply 127.0.0.2:0 0 1 1\"\n"
                                                  "echo \"$t2 traceFinished 127.0.0.2:9\"\necho \"$t2 ended\"\n"
                                                  "read -r end"),
                               kQuiet, 2);
    SessionRun a("127.0.0.1"), b("127.0.0.2");
    a.output.onCall = [&a](const SinkCall& call) {
        if (call.slot == "hopStarted") a.output.requestStop();
    };
    runAll(session, {&a, &b});
    EXPECT_EQ(slots(a.output), (std::vector<std::string>{"traceStarted", "hopStarted", "traceFinished"}));
    EXPECT_EQ(slots(b.output), (std::vector<std::string>{"traceStarted", "hopStarted", "destinationReply", "traceFinished"}));
    EXPECT_EQ(b.thread->failureText(), "");
}

TEST_F(SessionScripts, AHelperThatEndsEndsEveryRunOnIt) {
    const struct {
        const char* name;
        std::string body;
        int requests;
        std::vector<std::string> calls;  // of each run
        std::string failure;
    } cases[] = {
        {"killed mid-run", kBoth + "kill -s KILL $$", 2,
         {"traceStarted", "hopStarted", "hopMessage tolvane-probe ended by signal 9 (Killed)"},
         "tolvane-probe ended by signal 9 (Killed)"},
        {"garbage", kBoth + "echo \"$t1 hello\"\n/bin/sleep 30", 2,
         {"traceStarted", "hopStarted", "hopMessage tolvane-probe sent an unreadable line (unknown line 'hello')"},
         "tolvane-probe sent an unreadable line (unknown line 'hello')"},
        // One too many for its user: the helper says so for itself, before any request.
        {"the 65th helper", "echo 'failed tolvane-probe:%20too%20many%20helpers%20running%20for%20this%20user%20(64)'\nexit 3",
         0, {}, "tolvane-probe: too many helpers running for this user (64)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeHelperSession session(helper(c.name, c.body, c.requests), kQuiet, 2);
        SessionRun a("127.0.0.1"), b("127.0.0.2");
        runAll(session, {&a, &b});
        for (SessionRun* r : {&a, &b}) {
            // The garbage was for one run; the other ends with the helper, by the same text.
            EXPECT_EQ(slots(r->output), c.calls);
            EXPECT_EQ(r->thread->failureText(), c.failure);
        }
    }
}

TEST_F(SessionScripts, OneHelperServesRunAfterRun) {
    // Each request answered in turn; the helper's process id goes with its answers.
    const std::string path = helper("kept",
                                    "while :; do\n"
                                    "  echo \"$t1 traceStarted 127.0.0.1:9 0 1 0\"\n"
                                    "  echo \"$t1 hopMessage 0.0.0.0:0 $$\"\n"
                                    "  echo \"$t1 traceFinished 127.0.0.1:9\"\n  echo \"$t1 ended\"\n"
                                    "  read -r t1 rest || exit 0\n"
                                    "done",
                                    1);
    ProbeHelperSession session(path);
    std::set<std::string> pids;
    for (int i = 0; i < 3; ++i) {
        SessionRun a("127.0.0.1");
        runAll(session, {&a});
        ASSERT_EQ(a.output.calls().size(), 3u);
        EXPECT_EQ(a.thread->failureText(), "");
        pids.insert(a.output.calls()[1].text);
    }
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_EQ(session.helperPids(), std::vector<int>{std::stoi(*pids.begin())});

    // Runs at once each have a helper: the kept one, and one more.
    SessionRun a("127.0.0.1"), b("127.0.0.1");
    std::mutex mutex;
    std::condition_variable bothStarted;
    int started = 0;
    for (SessionRun* r : {&a, &b})
        r->output.onCall = [&](const SinkCall& call) {
            if (call.slot != "traceStarted") return;
            // Each run holds its helper until the other has begun as well.
            std::unique_lock lock(mutex);
            ++started;
            bothStarted.notify_all();
            bothStarted.wait(lock, [&] { return started == 2; });
        };
    runAll(session, {&a, &b});
    const std::set<std::string> atOnce{a.output.calls().at(1).text, b.output.calls().at(1).text};
    EXPECT_EQ(atOnce.size(), 2u);
    EXPECT_EQ(atOnce.count(*pids.begin()), 1u);
}

// A helper that hands a request back takes no further run; a fresh one gets it.
TEST_F(SessionScripts, AHandedBackRequestGoesToAFreshHelper) {
    const std::string mark = dir_ + "/deferred-once";
    files_.insert(mark);
    ProbeHelperSession session(helper("defer-once",
                                      "if [ ! -e " + mark + " ]; then\n"
                                      "  : > " + mark + "\n  echo \"$t1 deferred\"\n  echo \"$t1 ended\"\n"
                                      "else\n"
                                      "  echo \"$t1 traceStarted 127.0.0.1:9 0 1 0\"\n"
                                      "  echo \"$t1 hopMessage 0.0.0.0:0 $$\"\n"
                                      "  echo \"$t1 traceFinished 127.0.0.1:9\"\n  echo \"$t1 ended\"\n"
                                      "fi\nread -r end",
                                      1));
    SessionRun a("127.0.0.1");
    runAll(session, {&a});
    ASSERT_EQ(slots(a.output), (std::vector<std::string>{"traceStarted", "hopMessage " + a.output.calls().at(1).text,
                                                         "traceFinished"}));
    EXPECT_EQ(a.thread->failureText(), "");
    // The helper that answered is the one the session keeps.
    EXPECT_EQ(session.helperPids(), std::vector<int>{std::stoi(a.output.calls().at(1).text)});
}

}  // namespace
