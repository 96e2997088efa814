#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "probe/RequestCheck.h"

namespace {

TraceRequest traceRoute() {
    TraceRequest r;
    r.host = "198.18.4.100";
    r.hopCount = 30;
    r.timeoutMs = 1000;
    r.firstTtl = 1;
    r.firstPort = 80;
    r.probesPerHop = 3;
    return r;
}

TraceRequest portTest() { return portTestRequest("198.18.4.100", 80); }

struct Case {
    const char* name;
    std::function<TraceRequest()> make;
    const char* problem;  // nullptr: accepted
};

}  // namespace

TEST(RequestCheck, OnlyWhatTheSystemAsksIsAccepted) {
    const Case cases[] = {
        {"port test", portTest, nullptr},
        {"port test, port 0 (run picks 80)", [] { auto r = portTest(); r.firstPort = r.lastPort = 0; return r; }, nullptr},
        {"trace route", traceRoute, nullptr},
        {"widest trace", [] { auto r = traceRoute(); r.hopCount = 255; r.probesPerHop = 10; return r; }, nullptr},
        {"one probe", [] { auto r = traceRoute(); r.probesPerHop = 1; r.hopCount = 1; return r; }, nullptr},
        {"top port", [] { auto r = portTest(); r.firstPort = r.lastPort = 65535; return r; }, nullptr},
        {"long name", [] { auto r = portTest(); r.host = std::string(255, 'a'); return r; }, nullptr},
        {"non-ASCII name", [] { auto r = portTest(); r.host = "s\xc3\xa9rver:http"; return r; }, nullptr},
        {"port range", [] { auto r = traceRoute(); r.portRangeGiven = true; r.firstPort = 20; r.lastPort = 22; return r; }, nullptr},

        {"empty host", [] { auto r = portTest(); r.host.clear(); return r; }, "the host is empty"},
        {"host too long", [] { auto r = portTest(); r.host = std::string(256, 'a'); return r; },
         "the host is 256 characters long, more than 255"},
        {"newline in host", [] { auto r = portTest(); r.host = "a\nb"; return r; },
         "the host contains the control character 0x0A"},
        {"NUL in host", [] { auto r = portTest(); r.host = std::string("a\0b", 3); return r; },
         "the host contains the control character 0x00"},
        {"DEL in host", [] { auto r = portTest(); r.host = "a\x7f"; return r; },
         "the host contains the control character 0x7F"},
        {"short time-out", [] { auto r = portTest(); r.timeoutMs = 999; return r; }, "the time-out is 999 ms, not 1000 ms"},
        {"long time-out", [] { auto r = portTest(); r.timeoutMs = 60000; return r; }, "the time-out is 60000 ms, not 1000 ms"},
        {"TTL 0", [] { auto r = traceRoute(); r.firstTtl = 0; return r; }, "the first TTL 0 is outside 1 to 255"},
        {"TTL 256", [] { auto r = portTest(); r.firstTtl = 256; return r; }, "the first TTL 256 is outside 1 to 255"},
        {"no hops", [] { auto r = traceRoute(); r.hopCount = 0; return r; }, "the hop count 0 is outside 1 to 255"},
        {"256 hops", [] { auto r = traceRoute(); r.hopCount = 256; return r; }, "the hop count 256 is outside 1 to 255"},
        {"TTL past 255", [] { auto r = portTest(); r.hopCount = 129; return r; }, "the last TTL 256 is above 255"},
        {"huge hops from 255", [] { auto r = traceRoute(); r.firstTtl = 255; r.hopCount = 255; return r; },
         "the last TTL 509 is above 255"},
        {"no probes", [] { auto r = traceRoute(); r.probesPerHop = 0; return r; }, "the probes per hop 0 are outside 1 to 10"},
        {"11 probes", [] { auto r = traceRoute(); r.probesPerHop = 11; return r; }, "the probes per hop 11 are outside 1 to 10"},
        {"first port", [] { auto r = portTest(); r.firstPort = 65536; return r; }, "the first port 65536 is outside 0 to 65535"},
        {"last port", [] { auto r = portTest(); r.lastPort = 4294967295u; return r; },
         "the last port 4294967295 is outside 0 to 65535"},
        {"start flag", [] { auto r = portTest(); r.startFlag = 1; return r; }, "the start flag is 1, not 0"},
        {"next hop", [] { auto r = portTest(); r.nextHopOverride = "198.18.1.20"; return r; },
         "a next-hop override is not accepted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto problem = probe::requestProblem(c.make());
        if (c.problem == nullptr)
            EXPECT_FALSE(problem) << *problem;
        else
            EXPECT_EQ(problem.value_or("accepted"), c.problem);
    }
}
