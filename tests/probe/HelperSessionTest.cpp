// The session form through the real tolvane-probe on the loopback device: one
// helper answers request after request under each request's tag, holds no
// capability at all while it waits for a request (its captures open before it
// reads the first), shares a capture among the destinations it can carry, and
// a stop withdraws a waiting request without touching the one under way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include "probeclient/HelperProcess.h"
#include "probeprotocol/LineReader.h"
#include "probeprotocol/ProbeProtocol.h"

namespace {

const std::string kProbe = TOLVANE_PROBE_PATH;

std::string portTest(const char* host) { return std::string("request ") + host + " 1 1000 128 0 9 9 3 0 % % % 0"; }

// The helper's answers by tag, read until every tag in `until` has ended (or
// the helper ends or falls silent for far longer than any run here takes).
class Answers {
public:
    explicit Answers(int fd) : fd_(fd), in_(fd, probe::kMaxLineLength) {}
    bool readUntilEnded(const std::vector<probe::Tag>& until) {
        return readUntil([&] {
            bool all = true;
            for (const probe::Tag t : until) all = all && ended_.count(t);
            return all;
        });
    }
    // Until the first answer of each tag has come.
    bool readUntilBegun(const std::vector<probe::Tag>& until) {
        return readUntil([&] {
            bool all = true;
            for (const probe::Tag t : until) all = all && byTag.count(t);
            return all;
        });
    }
    bool readUntil(const std::function<bool()>& done) {
        for (;;) {
            if (done()) return true;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0 || in_.readSome() != probe::LineReader::ReadResult::Data) return false;
            std::string line;
            while (in_.takeLine(line)) {
                const probe::TaggedLine t = probe::splitTaggedLine(line);
                if (!t.tagged) {
                    ADD_FAILURE() << "untagged: " << line;
                    continue;
                }
                byTag[t.tag].emplace_back(t.rest);
                order.push_back(t.tag);
                if (t.rest == probe::kEndedWord) ended_[t.tag] = true;
            }
        }
    }
    // Whether the first line of `tag` came, before `other` ended.
    bool endedBefore(probe::Tag tag, probe::Tag other) const {
        std::size_t seen = 0, seenOther = 0;
        for (const probe::Tag t : order) {
            if (t == tag && ++seen == byTag.at(tag).size()) return seenOther < byTag.at(other).size();
            if (t == other) ++seenOther;
        }
        return false;
    }
    std::map<probe::Tag, std::vector<std::string>> byTag;
    std::vector<probe::Tag> order;  // the tag of every line, as they came

private:
    int fd_;
    probe::LineReader in_;
    std::map<probe::Tag, bool> ended_;
};

// "CapPrm X CapEff Y" of a live process.
std::string capabilitiesOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line, out;
    while (std::getline(status, line))
        if (line.rfind("CapPrm:", 0) == 0 || line.rfind("CapEff:", 0) == 0) out += line.substr(0, 7) + line.substr(line.find_first_not_of(" \t", 7)) + " ";
    return out;
}

bool sendAll(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

TEST(HelperSession, OneHelperServesTaggedRequestsWithNoCapabilityBetweenThem) {
    HelperProcess helper;
    std::string error;
    ASSERT_TRUE(helper.start(kProbe, error)) << error;
    Answers answers(helper.fd());
    // Its captures open before it reads a request: by the time it waits for
    // the first one, no capability is left.
    ASSERT_TRUE(sendAll(helper.fd(), "session\n"));
    const std::string none = "CapPrm:0000000000000000 CapEff:0000000000000000 ";
    std::string capabilities;
    for (int step = 0; step < 600 && (capabilities = capabilitiesOf(helper.pid())) != none; ++step)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(capabilities, none);
    ASSERT_TRUE(sendAll(helper.fd(), "1 " + portTest("127.0.0.1") + "\n"));
    ASSERT_TRUE(answers.readUntilEnded({1}));
    const std::vector<std::string>& first = answers.byTag[1];
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first.front(), "traceStarted 127.0.0.1:9 0 1 0");
    EXPECT_EQ(first[first.size() - 2], "traceFinished 127.0.0.1:9");
    // The capture is open and the helper waits for its next request.
    EXPECT_EQ(capabilitiesOf(helper.pid()), none);

    // All in one write, so the stop of 5 is read while 5 still waits its turn.
    ASSERT_TRUE(sendAll(helper.fd(), "2 " + portTest("127.0.0.2") + "\n3 " + portTest("::1") +
                                         "\n4 request 127.0.0.1 1 1000 128 1 1 20 3 0 % % % 0\n5 " +
                                         portTest("127.0.0.1") + "\n5 stop\n"));
    ASSERT_TRUE(answers.readUntilEnded({2, 3, 4, 5}));
    const std::vector<std::string>& shared = answers.byTag[2];
    ASSERT_GE(shared.size(), 3u);
    EXPECT_EQ(shared.front(), "traceStarted 127.0.0.2:9 0 1 0");
    EXPECT_EQ(shared[shared.size() - 2], "traceFinished 127.0.0.2:9");
    // The loopback device has a capture for each family.
    const std::vector<std::string>& ipv6 = answers.byTag[3];
    ASSERT_GE(ipv6.size(), 3u);
    EXPECT_EQ(ipv6.front(), "traceStarted [::1]:9 0 1 0");
    EXPECT_EQ(ipv6[ipv6.size() - 2], "traceFinished [::1]:9");
    EXPECT_EQ(answers.byTag[4], (std::vector<std::string>{"refused a%20port%20range%20is%20not%20accepted", "ended"}));
    EXPECT_EQ(answers.byTag[5], (std::vector<std::string>{"ended"}));

    // The end of its input ends the session, and the helper with it.
    ::shutdown(helper.fd(), SHUT_WR);
    const int status = helper.reap(30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status);
}

// Requests in flight together: one that comes while another walks joins it at
// once, and their answers interleave, each ending with its own "TAG ended"; a
// stop names its request and ends only that one.
TEST(HelperSession, TaggedRequestsWalkTogether) {
    HelperProcess helper;
    std::string error;
    ASSERT_TRUE(helper.start(kProbe, error)) << error;
    Answers answers(helper.fd());
    // Ten answered probes, each followed by the half-second pause: seconds under way.
    const std::string slow = "request 127.0.0.1 1 1000 128 0 9 9 10 0 % % % 0";
    ASSERT_TRUE(sendAll(helper.fd(), "session\n1 " + slow + "\n2 " + slow + "\n"));
    ASSERT_TRUE(answers.readUntilBegun({1, 2}));
    ASSERT_TRUE(sendAll(helper.fd(), "3 " + portTest("127.0.0.2") + "\n3 stop\n" + "4 " + portTest("::1") +
                                         "\n1 stop\n"));
    ASSERT_TRUE(answers.readUntilEnded({1, 2, 3, 4}));
    for (const probe::Tag tag : {1u, 2u, 4u}) {
        SCOPED_TRACE(tag);
        const std::vector<std::string>& lines = answers.byTag[tag];
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.back(), "ended");
        EXPECT_EQ(lines[lines.size() - 2].rfind("traceFinished ", 0), 0u);
    }
    // The stopped one ended early, the other slow one ran all its probes.
    EXPECT_LT(answers.byTag[1].size(), answers.byTag[2].size());
    const auto replies = std::count_if(answers.byTag[2].begin(), answers.byTag[2].end(),
                                       [](const std::string& l) { return l.rfind("destinationReply ", 0) == 0; });
    EXPECT_EQ(replies, 10);
    // Its stop in the same write as the request: over before it had probed (or as soon as it began).
    EXPECT_EQ(answers.byTag[3].back(), "ended");
    EXPECT_TRUE(answers.endedBefore(4, 2)) << "the IPv6 request waited for the slow ones";
    EXPECT_TRUE(answers.endedBefore(1, 2));
    ::shutdown(helper.fd(), SHUT_WR);
    const int status = helper.reap(30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status);
}

// Lines a session never takes end it; the helper answers for itself, untagged.
TEST(HelperSession, AnUntaggedLineEndsTheSession) {
    HelperProcess helper;
    std::string error;
    ASSERT_TRUE(helper.start(kProbe, error)) << error;
    ASSERT_TRUE(sendAll(helper.fd(), "session\nstop\n"));
    const int status = helper.reap(30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status);
}

}  // namespace
