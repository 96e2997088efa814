// Without the capture right the real capture cannot open: the run must say so
// through the sink and the notifier, and leave nothing open behind it.
#include <gtest/gtest.h>

#include "ChildRun.h"
#include "trace/Notifier.h"

using namespace enginetest;

TEST(CaptureRun, WithoutTheCaptureRightTheReasonNamesTheCapabilityAndTheCommand) {
    ChildSetup setup;
    setup.dropCapabilities = true;
    const ChildResult r = runPortTestsInChild(setup);
    ASSERT_TRUE(r.ok) << r.failure;
    for (const ChildPortTest* t : {&r.open, &r.closed}) {
        const std::uint16_t port = t == &r.open ? r.openPort : r.closedPort;
        EXPECT_EQ(t->lines, (std::vector<std::string>{"traceStarted 127.0.0.1:" + std::to_string(port) + " 0 1 0",
                                                      "hopStarted 128", "hopMessage 0.0.0.0 WinPCap not initialized"}));
        // In Linux terms: which program lacks cap_net_raw, and the exact command.
        // The user is told the reason, and the message carries it.
        ASSERT_EQ(t->notices.size(), 2u);
        EXPECT_EQ("reason - - " + t->notices[0], t->notices[1]);
        const std::string& reason = t->notices[1];
        EXPECT_EQ(reason.rfind("reason - - engine_", 0), 0u) << reason;
        EXPECT_NE(reason.find(" lacks cap_net_raw, so it cannot "), std::string::npos) << reason;
        EXPECT_NE(reason.find("; give it the capability with: sudo setcap cap_net_raw+ep /"), std::string::npos) << reason;
        EXPECT_EQ(reason.find("WinPCap"), std::string::npos) << reason;
        EXPECT_EQ(t->descriptorsAfter, t->descriptorsBefore) << "a capture handle or socket was left open";
    }
}
