// A list of port tests through one helper in its multi-request form, with a
// scripted helper in place of tolvane-probe: a shell script that writes down
// every line it reads and answers with fixed lines of the protocol. The front
// end's side (runServerTestsThroughHelper) runs on the test's thread, so each
// case is one exchange in one order, the same on any machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "probeclient/ProbeHelperBatch.h"
#include "probeprotocol/ProbeProtocol.h"
#include "tests/probe/RecordingOutput.h"
#include "trace/Notifier.h"

namespace {

// What the front end told each server's sinks.
class RecordingSinks : public ServerTestSinks {
public:
    explicit RecordingSinks(std::size_t count) : outputs_(count) {}

    ITraceOutput& server(std::size_t index) override { return outputs_.at(index); }
    void serverEnded(std::size_t index, const std::string& failure) override {
        ended.push_back({index, failure});
    }
    bool isStopRequested() override { return stop; }
    void runEnded() override { ++runsEnded; }

    std::vector<SinkCall> calls(std::size_t index) const { return outputs_.at(index).calls(); }

    std::vector<std::pair<std::size_t, std::string>> ended;
    int runsEnded = 0;
    bool stop = false;

    RecordingOutput& output(std::size_t index) { return outputs_.at(index); }

private:
    std::vector<RecordingOutput> outputs_;
};

const SinkCall kStarted0{"traceStarted", 0x7F000001u, 80, 0, 1, 0, {}};
const SinkCall kStarted1{"traceStarted", 0x7F000002u, 81, 0, 1, 0, {}};
const SinkCall kOpen0{"destinationReply", 0x7F000001u, 80, 0, 3, 1, {}};
const SinkCall kClosed1{"destinationReply", 0x7F000002u, 81, 0, 4, 0, {}};
const SinkCall kFinished0{"traceFinished", 0x7F000001u, 80, 0, 0, 0, {}};
const SinkCall kFinished1{"traceFinished", 0x7F000002u, 81, 0, 0, 0, {}};
SinkCall message(const std::string& text) { return {"hopMessage", 0, 0, 0, 0, 0, text}; }

// The lines of server I's walk, as the helper sends them.
std::string walk(int index, const std::string& endpoint, const std::string& answer) {
    const std::string s = "echo 'server " + std::to_string(index) + " ";
    return s + "traceStarted " + endpoint + " 0 1 0'\n" + s + answer + "'\n" + s + "traceFinished " + endpoint +
           "'\necho 'ended " + std::to_string(index) + "'\n";
}
const std::string kWalk0 = walk(0, "127.0.0.1:80", "destinationReply 127.0.0.1:80 0 3 1");
const std::string kWalk1 = walk(1, "127.0.0.2:81", "destinationReply 127.0.0.2:81 0 4 0");

class ScriptedBatchHelper : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/tolvane-batch-test-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        setUserNotifier([this](const std::string& text) { notices_.push_back(text); });
    }
    void TearDown() override {
        setUserNotifier(nullptr);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // The helper: each start is numbered; start K writes what it read to
    // read-K and then runs turns[K-1] (the last one for any later start).
    std::string helper(const std::vector<std::string>& turns) {
        const std::string path = dir_ + "/tolvane-probe";
        std::ofstream script(path);
        script << "#!/bin/sh\n"
               << "dir='" << dir_ << "'\n"
               // Builtins only: the helper starts with an empty environment.
               << "n=0; [ -f \"$dir/starts\" ] && read -r n <\"$dir/starts\"; n=$((n + 1)); echo $n >\"$dir/starts\"\n"
               << "read -r header; echo \"$header\" >\"$dir/read-$n\"\n"
               << "count=${header#batch }; count=${count%% *}; i=0\n"
               << "while [ $i -lt $count ]; do read -r line; echo \"$line\" >>\"$dir/read-$n\"; i=$((i + 1)); done\n"
               // The rest of what the front end sends (ack, stop) goes to the same file.
               << "more() { read -r line; echo \"$line\" >>\"$dir/read-$n\"; }\n"
               << "case $n in\n";
        for (std::size_t k = 0; k < turns.size(); ++k)
            script << (k + 1 == turns.size() ? std::string("*") : std::to_string(k + 1)) << ")\n"
                   << turns[k] << "\n;;\n";
        script << "esac\n";
        script.close();
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // Every line start K of the helper read.
    std::vector<std::string> read(int start) const {
        std::ifstream in(dir_ + "/read-" + std::to_string(start));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    int starts() const {
        int n = 0;
        std::ifstream(dir_ + "/starts") >> n;
        return n;
    }

    std::string dir_;
    std::vector<std::string> notices_;
};

std::vector<TraceRequest> twoServers() { return {portTestRequest("127.0.0.1", 80), portTestRequest("127.0.0.2", 81)}; }

TEST_F(ScriptedBatchHelper, EachServersLinesReachItsOwnSinkAndTheRunEndsAtDone) {
    auto requests = twoServers();
    RecordingSinks sinks(2);
    // The helper's answers interleave, as walks at once do.
    const std::string path = helper({"echo 'server 1 traceStarted 127.0.0.2:81 0 1 0'\n" + kWalk0 +
                                     "echo 'server 1 destinationReply 127.0.0.2:81 0 4 0'\n"
                                     "echo 'server 1 traceFinished 127.0.0.2:81'\necho 'ended 1'\necho done"});
    runServerTestsThroughHelper(requests, sinks, 8, path);

    std::vector<std::string> sent = {probe::encodeBatchHeader({2, 8})};
    for (TraceRequest r : requests) sent.push_back(probe::encodeRequest(r));
    EXPECT_EQ(read(1), sent);
    EXPECT_EQ(sinks.calls(0), (std::vector<SinkCall>{kStarted0, kOpen0, kFinished0}));
    EXPECT_EQ(sinks.calls(1), (std::vector<SinkCall>{kStarted1, kClosed1, kFinished1}));
    EXPECT_EQ(sinks.ended, (std::vector<std::pair<std::size_t, std::string>>{{0, ""}, {1, ""}}));
    EXPECT_EQ(sinks.runsEnded, 1);
    EXPECT_EQ(starts(), 1);
}

TEST_F(ScriptedBatchHelper, AServerHandedBackGoesToTheNextHelperAlone) {
    auto requests = twoServers();
    RecordingSinks sinks(2);
    const std::string path = helper({"echo 'deferred 1'\n" + kWalk0 + "echo done",
                                     "echo 'server 0 traceStarted 127.0.0.2:81 0 1 0'\n"
                                     "echo 'server 0 destinationReply 127.0.0.2:81 0 4 0'\n"
                                     "echo 'server 0 traceFinished 127.0.0.2:81'\necho 'ended 0'\necho done"});
    runServerTestsThroughHelper(requests, sinks, 4, path);

    EXPECT_EQ(starts(), 2);
    TraceRequest second = requests[1];
    EXPECT_EQ(read(2), (std::vector<std::string>{probe::encodeBatchHeader({1, 4}), probe::encodeRequest(second)}));
    EXPECT_EQ(sinks.calls(0), (std::vector<SinkCall>{kStarted0, kOpen0, kFinished0}));
    // The second helper's server 0 is the caller's server 1.
    EXPECT_EQ(sinks.calls(1), (std::vector<SinkCall>{kStarted1, kClosed1, kFinished1}));
    EXPECT_EQ(sinks.ended, (std::vector<std::pair<std::size_t, std::string>>{{0, ""}, {1, ""}}));
    EXPECT_EQ(sinks.runsEnded, 1);
}

TEST_F(ScriptedBatchHelper, ANoticeIsShownAndAcknowledgedBeforeTheWalkGoesOn) {
    auto requests = twoServers();
    RecordingSinks sinks(2);
    const std::string path = helper({"echo 'server 0 notify capture%20driver%20busy'\nmore\n" + kWalk0 + kWalk1 +
                                     "echo done"});
    runServerTestsThroughHelper(requests, sinks, 2, path);
    EXPECT_EQ(notices_, (std::vector<std::string>{"capture driver busy"}));
    const auto lines = read(1);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], probe::kAckLine);
    EXPECT_EQ(sinks.calls(0), (std::vector<SinkCall>{kStarted0, kOpen0, kFinished0}));
    EXPECT_EQ(sinks.ended.size(), 2u);
}

TEST_F(ScriptedBatchHelper, AStopReachesTheHelperAndTheWalksItEndsStandAsReported) {
    auto requests = twoServers();
    RecordingSinks sinks(2);
    // The stop comes as server 0 starts; the helper ends both walks once it reads it.
    sinks.output(0).onCall = [&sinks](const SinkCall& call) {
        if (call.slot == "traceStarted") sinks.stop = true;
    };
    const std::string path = helper({"echo 'server 0 traceStarted 127.0.0.1:80 0 1 0'\nmore\n"
                                     "echo 'server 0 traceFinished 127.0.0.1:80'\necho 'ended 0'\n"
                                     "echo 'deferred 1'\necho done"});
    runServerTestsThroughHelper(requests, sinks, 2, path);
    const auto lines = read(1);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], probe::kStopLine);
    EXPECT_EQ(sinks.calls(0), (std::vector<SinkCall>{kStarted0, kFinished0}));
    // The server handed back is not started again after the stop.
    EXPECT_EQ(starts(), 1);
    EXPECT_EQ(sinks.ended, (std::vector<std::pair<std::size_t, std::string>>{{0, ""}, {1, ""}}));
    EXPECT_EQ(sinks.runsEnded, 1);
}

// A helper in trouble ends every server still under way with the reason, the
// open walk with a message too, and no server is left without its end.
TEST_F(ScriptedBatchHelper, AHelperInTroubleEndsEveryUnfinishedServerWithTheReason) {
    const std::string open0 = "echo 'server 0 traceStarted 127.0.0.1:80 0 1 0'\n";
    const struct {
        const char* name;
        std::string turn;
        std::vector<SinkCall> calls0;  // server 0's walk is open unless it ended first
        std::string failure;
        bool firstEnded;  // server 0 ended well before the trouble
    } cases[] = {
        {"a crash in a walk", open0 + "kill -s SEGV $$", {kStarted0}, "tolvane-probe ended by signal 11 (Segmentation fault)",
         false},
        {"garbage", kWalk0 + "echo 'hello world'\n/bin/sleep 30", {kStarted0, kOpen0, kFinished0},
         "tolvane-probe sent an unreadable line (unknown line 'hello')", true},
        {"a report for a server that ended", kWalk0 + "echo 'server 0 hopStarted 1'\n/bin/sleep 30",
         {kStarted0, kOpen0, kFinished0}, "tolvane-probe reported for a server that had ended", true},
        {"a server ended twice", kWalk0 + "echo 'ended 0'\n/bin/sleep 30", {kStarted0, kOpen0, kFinished0},
         "tolvane-probe ended a server twice", true},
        {"an index out of the batch", open0 + "echo 'server 2 hopStarted 1'\n/bin/sleep 30", {kStarted0},
         "", false},
        {"refused", "echo 'refused a%20port%20of%20no%20use'\nexit 2", {},
         "tolvane-probe refused the request: a port of no use", false},
        {"done with a server unended", kWalk0 + "echo done", {kStarted0, kOpen0, kFinished0},
         "tolvane-probe ended the run without ending every server", true},
        {"output closed, still running", open0 + "exec >&- <&-\n/bin/sleep 30", {kStarted0},
         "tolvane-probe did not exit and was killed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::system(("rm -f '" + dir_ + "'/starts '" + dir_ + "'/read-*").c_str());
        auto requests = twoServers();
        RecordingSinks sinks(2);
        runServerTestsThroughHelper(requests, sinks, 2, helper({c.turn}));
        ASSERT_EQ(sinks.ended.size(), 2u);
        std::vector<SinkCall> calls0 = c.calls0;
        const std::string failure = sinks.ended.back().second;
        if (!c.failure.empty()) EXPECT_EQ(failure, c.failure);
        else EXPECT_FALSE(failure.empty());
        if (!c.firstEnded && !c.calls0.empty()) calls0.push_back(message(failure));
        EXPECT_EQ(sinks.calls(0), calls0);
        EXPECT_TRUE(sinks.calls(1).empty());
        EXPECT_EQ(sinks.ended[0], (std::pair<std::size_t, std::string>{0, c.firstEnded ? "" : failure}));
        EXPECT_EQ(sinks.ended[1], (std::pair<std::size_t, std::string>{1, failure}));
        EXPECT_EQ(sinks.runsEnded, 1);
        EXPECT_EQ(starts(), 1) << "a helper in trouble was started again";
    }
}

}  // namespace
