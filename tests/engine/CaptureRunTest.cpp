// Without the capture right the real capture cannot open: the run must say so
// through the sink and the notifier, and leave nothing open behind it.
#include <gtest/gtest.h>

#include "ChildRun.h"
#include "trace/Notifier.h"

using namespace enginetest;

TEST(CaptureRun, WithoutTheCaptureRightTheUserHearsOfTheDriver) {
    ChildSetup setup;
    setup.dropCapabilities = true;
    const ChildResult r = runPortTestsInChild(setup);
    ASSERT_TRUE(r.ok) << r.failure;
    for (const ChildPortTest* t : {&r.open, &r.closed}) {
        const std::uint16_t port = t == &r.open ? r.openPort : r.closedPort;
        EXPECT_EQ(t->lines, (std::vector<std::string>{"traceStarted 127.0.0.1:" + std::to_string(port) + " 0 1 0",
                                                      "hopStarted 128", "hopMessage 0.0.0.0 WinPCap not initialized"}));
        EXPECT_EQ(t->notices, std::vector<std::string>{kCaptureDriverMessage});
        EXPECT_EQ(t->descriptorsAfter, t->descriptorsBefore) << "a capture handle or socket was left open";
    }
}
