// Runs real port tests (TCPTraceThread, real capture) in a forked child, so a
// test can take capabilities away or give the child a network namespace of
// its own without touching the test process. Results come back over a pipe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace enginetest {

struct ChildSetup {
    bool dropCapabilities = false;  // run with no capability at all
    // A new network namespace with nothing but its loopback device, up, in
    // its default settings.
    bool ownLoopbackNamespace = false;
};

struct ChildPortTest {
    std::vector<std::string> lines;    // the sink's calls (RecordingSink format)
    std::vector<std::string> notices;  // texts that reached the notifier, then "reason " + each message's reason
    int descriptorsBefore = 0;
    int descriptorsAfter = 0;
};

struct ChildResult {
    bool ok = false;                 // the child ran and exited 0
    std::string failure;             // why not
    std::uint16_t openPort = 0;      // a port the child listened on
    std::uint16_t closedPort = 0;    // a port nothing listened on
    ChildPortTest open, closed;      // port tests of 127.0.0.1 on both
};

ChildResult runPortTestsInChild(const ChildSetup& setup);

}  // namespace enginetest
