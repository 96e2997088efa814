// Port tests of local ports through the real capture on a loopback device:
// no ARP, all-zero hardware addresses, the kernel answering the probes. The
// child gets a network namespace of its own, so only its own loopback device
// carries the probes. Needs root.
#include <gtest/gtest.h>

#include <unistd.h>

#include "ChildRun.h"

using namespace enginetest;

TEST(LoopbackRun, PortTestsOfLocalPorts) {
    ASSERT_EQ(geteuid(), 0u) << "capturing and making a network namespace need root";
    ChildSetup setup;
    setup.ownLoopbackNamespace = true;
    const ChildResult r = runPortTestsInChild(setup);
    ASSERT_TRUE(r.ok) << r.failure;
    struct Case {
        const char* name;
        const ChildPortTest& test;
        std::uint16_t port;
        const char* answer;
    };
    const Case cases[] = {{"open", r.open, r.openPort, "open"}, {"closed", r.closed, r.closedPort, "closed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& lines = c.test.lines;
        ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0], "traceStarted 127.0.0.1:" + std::to_string(c.port) + " 0 1 0");
        EXPECT_EQ(lines[1], "hopStarted 128");
        for (int k = 0; k < 3; ++k) {
            const std::string& l = lines[2 + k];
            EXPECT_EQ(l.rfind("destinationReply 127.0.0.1 " + std::to_string(k) + " ", 0), 0u) << l;
            EXPECT_EQ(l.substr(l.rfind(' ') + 1), c.answer) << l;
        }
        EXPECT_EQ(lines[5], "traceFinished 127.0.0.1");
        EXPECT_TRUE(c.test.notices.empty());
        EXPECT_EQ(c.test.descriptorsAfter, c.test.descriptorsBefore) << "a capture handle was left open";
    }
}
