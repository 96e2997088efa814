#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "probe/ControlChannel.h"

namespace {

// The helper's end of a socket pair, as tolvane-probe gets it on fd 0 and 1.
class ControlChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // As in tolvane-probe: a front end that is gone shows as a failed write.
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_), 0);
    }
    void TearDown() override {
        for (int& fd : ends_)
            if (fd >= 0) ::close(fd);
    }
    void frontEndWrites(const std::string& bytes) {
        ASSERT_EQ(::write(ends_[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void frontEndCloses() {
        ::close(ends_[0]);
        ends_[0] = -1;
    }
    std::string frontEndReads() {
        char buffer[256];
        const ssize_t n = ::recv(ends_[0], buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    int helperFd() const { return ends_[1]; }

    int ends_[2] = {-1, -1};
};

}  // namespace

TEST_F(ControlChannelTest, StopArrivesOnlyWhenPolled) {
    const struct {
        const char* sent;
        bool stop;
    } cases[] = {
        {"", false},
        {"ack\n", false},
        {"st", false},  // half a line is not yet a stop
        {"stop\n", true},
        {"ack\nstop\n", true},
        {"hello\n", true},  // a line the front end never sends: stop to be safe
        {"stop", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        TearDown();
        SetUp();
        probe::ControlChannel channel(helperFd(), helperFd());
        frontEndWrites(c.sent);
        channel.pollControl();
        EXPECT_EQ(channel.stopRequested(), c.stop);
    }
}

TEST_F(ControlChannelTest, StopLineSplitAcrossReads) {
    probe::ControlChannel channel(helperFd(), helperFd());
    frontEndWrites("st");
    channel.pollControl();
    EXPECT_FALSE(channel.stopRequested());
    frontEndWrites("op\n");
    channel.pollControl();
    EXPECT_TRUE(channel.stopRequested());
}

TEST_F(ControlChannelTest, EndOfInputStopsAndReleasesAWaitForAck) {
    probe::ControlChannel channel(helperFd(), helperFd());
    frontEndCloses();
    EXPECT_FALSE(channel.waitForAck());
    EXPECT_TRUE(channel.stopRequested());
}

TEST_F(ControlChannelTest, AckThatCameEarlyIsKept) {
    probe::ControlChannel channel(helperFd(), helperFd());
    frontEndWrites("stop\nack\n");
    channel.pollControl();
    EXPECT_TRUE(channel.waitForAck());
    EXPECT_TRUE(channel.stopRequested());
}

TEST_F(ControlChannelTest, RequestLineIsReadWithoutSwallowingWhatFollows) {
    probe::ControlChannel channel(helperFd(), helperFd());
    frontEndWrites("request h 1 1000 128 0 80 80 3 0 %\nstop\n");
    std::string line, problem;
    ASSERT_TRUE(channel.readRequestLine(line, problem)) << problem;
    EXPECT_EQ(line, "request h 1 1000 128 0 80 80 3 0 %");
    channel.pollControl();
    EXPECT_TRUE(channel.stopRequested());
}

TEST_F(ControlChannelTest, MissingOrOverlongRequestIsNamed) {
    {
        probe::ControlChannel channel(helperFd(), helperFd());
        frontEndWrites(std::string(probe::kMaxLineLength + 1, 'x'));
        std::string line, problem;
        EXPECT_FALSE(channel.readRequestLine(line, problem));
        EXPECT_EQ(problem, "the request line is too long");
    }
    TearDown();
    SetUp();
    probe::ControlChannel channel(helperFd(), helperFd());
    frontEndWrites("request without end");
    frontEndCloses();
    std::string line, problem;
    EXPECT_FALSE(channel.readRequestLine(line, problem));
    EXPECT_EQ(problem, "no request line before the end of input");
}

TEST_F(ControlChannelTest, LinesGoOutWholeAndAFailedWriteStops) {
    probe::ControlChannel channel(helperFd(), helperFd());
    EXPECT_TRUE(channel.writeLine("hopStarted 1"));
    EXPECT_EQ(frontEndReads(), "hopStarted 1\n");
    EXPECT_FALSE(channel.stopRequested());
    frontEndCloses();
    EXPECT_FALSE(channel.writeLine("hopStarted 2"));
    EXPECT_TRUE(channel.stopRequested());
}

// A front end that starts the helper and never finishes its request does not
// keep it waiting: past the deadline the read gives up with its reason. A whole
// line that came in time is read as ever.
TEST_F(ControlChannelTest, RequestsLateForTheirDeadlineAreGivenUp) {
    const struct {
        const char* sent;
        bool read;
    } cases[] = {
        {"", false},
        {"request 1 2 3", false},  // half a request
        {"request 1 2 3\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        TearDown();
        SetUp();
        frontEndWrites(c.sent);
        probe::ControlChannel channel(helperFd(), helperFd());
        channel.setRequestDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(50), "too late");
        std::string line, problem;
        EXPECT_EQ(channel.readRequestLine(line, problem), c.read);
        EXPECT_EQ(problem, c.read ? "" : "too late");
        if (c.read) {
            EXPECT_EQ(line, "request 1 2 3");
        }
    }
}
