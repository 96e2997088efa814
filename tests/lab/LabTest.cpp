// The real engine in the lab: port tests, a trace route, ARP and adapter choice,
// failures of name, route, link type and capabilities, and a soak. Each case
// runs lab_probe_tool inside the client namespace and checks what it printed.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "Lab.h"
#include "trace/GUITraceEvent.h"
#include "trace/TraceRequest.h"

namespace {

struct Event {
    int kind;
    std::string address;
    int rttMs;
    int probe;
    int hop;
    std::string text;
};

struct ToolRun {
    std::vector<Event> events;
    std::vector<std::string> notes;  // notifier texts
    std::vector<std::vector<std::string>> reasons;  // of messages: ICMP type, code, text
    std::vector<std::vector<std::string>> lines;
    int exitCode = 0;
    std::string output;

    // The value of the first line whose first field is key ("" when none).
    std::string value(const std::string& key) const {
        for (const auto& l : lines)
            if (l.size() > 1 && l[0] == key) return l[1];
        return "";
    }
    std::vector<std::string> all(const std::string& key) const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.size() > 1 && l[0] == key) out.push_back(l[1]);
        return out;
    }
    std::vector<int> kinds() const {
        std::vector<int> out;
        for (const Event& e : events) out.push_back(e.kind);
        return out;
    }
};

ToolRun runTool(const std::string& arguments) {
    ToolRun r;
    r.output = Lab::shared().tool(arguments, &r.exitCode);
    r.lines = tabLines(r.output);
    for (const auto& l : r.lines) {
        if (l.size() == 7 && l[0] == "event")
            r.events.push_back({std::stoi(l[1]), l[2], std::stoi(l[3]), std::stoi(l[4]), std::stoi(l[5]), l[6]});
        else if (l.size() == 2 && l[0] == "notify")
            r.notes.push_back(l[1]);
        else if (l.size() == 4 && l[0] == "reason")
            r.reasons.push_back({l[1], l[2], l[3]});
    }
    return r;
}

using namespace EventKind;

// ---- port tests ------------------------------------------------------------

struct PortCase {
    const char* name;
    const char* host;
    int port;
    std::vector<int> kinds;   // the whole event sequence
    const char* replyFrom;    // address of the answering events, "" when none
    const char* message;      // text of the Message event, "" when none
};
// Names the case in test listings.
inline void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }


// How long the tool's probes wait for an answer (the request's default), ms.
const int kProbeWaitMs = static_cast<int>(TraceRequest{}.timeoutMs);

class LabPortTest : public testing::TestWithParam<PortCase> {};

TEST_P(LabPortTest, ReportsWhatTheServerDoes) {
    const PortCase& c = GetParam();
    const ToolRun run =
        runTool(std::string("trace ") + c.host + " " + std::to_string(c.port) + " 1 3 128 --watch-zero");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.kinds(), c.kinds) << run.output;
    // No frame ever goes to the all-zero hardware address on the client's link,
    // not even toward a neighbour that never answered ARP.
    EXPECT_EQ(run.value("zero-frames"), "0") << run.output;
    for (const Event& e : run.events) {
        if (e.kind == PortOpen || e.kind == PortClosed) {
            EXPECT_EQ(e.address, c.replyFrom) << run.output;
            // Timed inside the probe's wait: a reply, not a time-out dressed as one.
            EXPECT_LT(e.rttMs, kProbeWaitMs) << run.output;
        }
        if (e.kind == Message) {
            EXPECT_EQ(e.text, c.message);
        }
        if (e.kind == ProbeTimedOut) {
            EXPECT_EQ(e.text, "*");
        }
    }
    EXPECT_TRUE(run.notes.empty()) << run.output;
}

const std::vector<int> kOpen{TraceStarted, HopStarted, PortOpen, PortOpen, PortOpen, TraceFinished};
const std::vector<int> kClosed{TraceStarted, HopStarted, PortClosed, PortClosed, PortClosed, TraceFinished};

INSTANTIATE_TEST_SUITE_P(
    Ports, LabPortTest,
    testing::Values(
        PortCase{"OpenByName", "server", 80, kOpen, "198.18.4.100", ""},
        PortCase{"Closed", "198.18.4.100", 81, kClosed, "198.18.4.100", ""},
        PortCase{"Dropped", "198.18.4.100", 82,
                 {TraceStarted, HopStarted, ProbeTimedOut, ProbeTimedOut, ProbeTimedOut, HopFinished, TraceFinished},
                 "", ""},
        PortCase{"Rejected", "198.18.4.100", 83, {TraceStarted, HopStarted, Message, TraceFinished}, "", "NO ROUTE"},
        PortCase{"OpenOnTheLocalLink", "neighbour", 80, kOpen, "198.18.1.20", ""},
        PortCase{"OpenThroughTheTunnel", "vpn-server", 80, kOpen, "198.18.5.100", ""},
        PortCase{"ClosedThroughTheTunnel", "198.18.5.100", 81, kClosed, "198.18.5.100", ""},
        // The client's own address answers as its kernel does (nothing listens there).
        PortCase{"OwnAddressClosed", "198.18.1.10", 81, kClosed, "198.18.1.10", ""},
        // Nobody on the link has this address: no probe is sent, the run says why.
        PortCase{"SilentNeighbour", "198.18.1.77", 80, {TraceStarted, HopStarted, Message, TraceFinished}, "",
                 "no ARP answer from 198.18.1.77"},
        // The same over IPv6: the client's next hop is r1's link-local address.
        PortCase{"Ipv6OpenByName", "server6", 80, kOpen, "2001:db8:4::100", ""},
        PortCase{"Ipv6Closed", "2001:db8:4::100", 81, kClosed, "2001:db8:4::100", ""},
        PortCase{"Ipv6Dropped", "2001:db8:4::100", 82,
                 {TraceStarted, HopStarted, ProbeTimedOut, ProbeTimedOut, ProbeTimedOut, HopFinished, TraceFinished},
                 "", ""},
        PortCase{"Ipv6Rejected", "2001:db8:4::100", 83, {TraceStarted, HopStarted, Message, TraceFinished}, "",
                 "NO ROUTE"},
        PortCase{"Ipv6OpenOnTheLocalLink", "2001:db8:1::20", 80, kOpen, "2001:db8:1::20", ""},
        PortCase{"Ipv6OwnAddressClosed", "2001:db8:1::10", 81, kClosed, "2001:db8:1::10", ""},
        PortCase{"Ipv6SilentNeighbour", "2001:db8:1::77", 80, {TraceStarted, HopStarted, Message, TraceFinished}, "",
                 "no neighbour advertisement from 2001:db8:1::77"}),
    [](const testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

TEST(LabLoopback, PortTestsOfLocalhostNeedNoNetwork) {
    const ToolRun run = runTool("loopback");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<int> expected = kOpen;
    expected.insert(expected.end(), kClosed.begin(), kClosed.end());
    EXPECT_EQ(run.kinds(), expected) << run.output;
    for (const Event& e : run.events)
        if (e.kind == PortOpen || e.kind == PortClosed) {
            EXPECT_EQ(e.address, "127.0.0.1");
        }
}

TEST(LabLoopback, PortTestsOfIpv6LoopbackNeedNoNetwork) {
    const ToolRun run = runTool("loopback 6");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<int> expected = kOpen;
    expected.insert(expected.end(), kClosed.begin(), kClosed.end());
    EXPECT_EQ(run.kinds(), expected) << run.output;
    for (const Event& e : run.events)
        if (e.kind == PortOpen || e.kind == PortClosed) {
            EXPECT_EQ(e.address, "::1");
        }
}

// Each ICMPv6 rejection of the server's firewall, as the reason in words.
TEST(LabIpv6, RejectionsSayTheIcmpv6MessageAndItsCode) {
    struct Case {
        int port;
        const char* type;
        const char* code;
        const char* words;
    };
    for (const Case& c : {Case{83, "1", "4", "destination unreachable, port unreachable"},
                          Case{84, "1", "1", "destination unreachable, communication with destination administratively "
                                              "prohibited"},
                          Case{85, "1", "3", "destination unreachable, address unreachable"}}) {
        const ToolRun run = runTool("trace 2001:db8:4::100 " + std::to_string(c.port) + " 1 3 128");
        ASSERT_EQ(run.reasons.size(), 1u) << run.output;
        EXPECT_EQ(run.reasons[0], (std::vector<std::string>{c.type, c.code, std::string("2001:db8:4::100: ") + c.words}))
            << run.output;
    }
}

// ---- trace route -------------------------------------------------------------

// The hop addresses of `traceroute -T -n`, one per TTL ("*" when none answered).
std::vector<std::string> tracerouteHops(const std::string& output) {
    std::vector<std::string> hops;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int ttl = 0;
        std::string address;
        if (words >> ttl >> address) hops.push_back(address);
    }
    return hops;
}

struct TraceCase {
    const char* name;
    const char* host;
    const char* destination;
    std::vector<std::string> routers;
    bool fast = false;  // every TTL's probes at once
    bool ipv6 = false;
};
// Names the case in test listings.
inline void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class LabTraceRoute : public testing::TestWithParam<TraceCase> {};

TEST_P(LabTraceRoute, NamesEveryRouterInOrderAndEndsAtTheDestination) {
    const TraceCase& c = GetParam();
    const ToolRun run = runTool(std::string("trace ") + c.host + " 80 30 3 1" + (c.fast ? " --fast" : ""));
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::vector<std::string>& routers = c.routers;
    std::vector<std::string> ours;
    std::vector<std::string> names;
    for (const Event& e : run.events) {
        if (e.kind == HopFinished) {
            ours.push_back(e.address);
            names.push_back(e.text);
        }
        // Every probe of a router's hop is answered by that router.
        if (e.kind == HopReply) {
            ASSERT_LT(e.hop, 3) << run.output;
            EXPECT_EQ(e.address, routers[static_cast<std::size_t>(e.hop)]) << run.output;
        }
    }
    EXPECT_EQ(ours, routers) << run.output;
    EXPECT_EQ(names, (std::vector<std::string>{"r1", "r2", "r3"})) << run.output;
    const auto destination = std::count_if(run.events.begin(), run.events.end(), [&](const Event& e) {
        return e.kind == PortOpen && e.address == c.destination && e.hop == 3;
    });
    EXPECT_EQ(destination, 1) << run.output;
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.back().kind, TraceFinished);
    const std::vector<int> kinds = run.kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), HopReply), 9) << run.output;

    int rc = 0;
    const std::string peer =
        Lab::shared().run("c", std::string("traceroute ") + (c.ipv6 ? "-6 " : "") + "-T -n -q 1 -w 1 -p 80 " +
                                   c.destination, &rc);
    ASSERT_EQ(rc, 0) << peer;
    ours.push_back(c.destination);
    EXPECT_EQ(tracerouteHops(peer), ours) << peer;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LabTraceRoute,
    testing::Values(TraceCase{"ThreeRouters", "server", "198.18.4.100", {"198.18.1.1", "198.18.2.2", "198.18.3.3"}},
                    // The first hop is r1's end of the tunnel, whose packets carry no Ethernet header.
                    TraceCase{"ThroughATunnel", "vpn-server", "198.18.5.100",
                              {"198.18.251.2", "198.18.2.2", "198.18.3.3"}},
                    TraceCase{"Fast", "server", "198.18.4.100", {"198.18.1.1", "198.18.2.2", "198.18.3.3"}, true},
                    // ICMPv6 time exceeded from each router's client-side address.
                    TraceCase{"Ipv6", "server6", "2001:db8:4::100",
                              {"2001:db8:1::1", "2001:db8:2::2", "2001:db8:3::3"}, false, true},
                    TraceCase{"Ipv6Fast", "2001:db8:4::100", "2001:db8:4::100",
                              {"2001:db8:1::1", "2001:db8:2::2", "2001:db8:3::3"}, true, true}),
    [](const testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

// ---- next hop, ARP and adapter choice --------------------------------------------

struct OpenCase {
    const char* name;
    const char* destination;
    const char* adapter;
    const char* nextHop;
    const char* arpTarget;  // "" when no ARP request may be made
    const char* macNode;    // node and interface whose hardware address the next hop's must be
    const char* macInterface;
    const char* groupMac = "";  // IPv6: where the neighbour solicitation went
};
// Names the case in test listings.
inline void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }


class LabOpenTest : public testing::TestWithParam<OpenCase> {};

TEST_P(LabOpenTest, AsksArpForTheRightNeighbourOnTheRightAdapter) {
    const OpenCase& c = GetParam();
    const ToolRun run = runTool(std::string("open ") + c.destination);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_EQ(run.value("error"), "") << run.output;
    EXPECT_EQ(run.value("opened"), "1");
    EXPECT_EQ(run.value("adapter"), c.adapter);
    EXPECT_EQ(run.value("next-hop"), c.nextHop);
    // The hook (where tolvane-probe drops its capabilities) runs once, with the
    // capture and the loopback socket open and before ARP has sent or read a frame.
    EXPECT_EQ(run.all("hook-capture-open"), std::vector<std::string>{"1"}) << run.output;
    EXPECT_EQ(run.value("hook-loopback-socket"), std::string(c.adapter) == "lo" ? "1" : "0");
    EXPECT_EQ(run.value("hook-next-hop-mac"), "00:00:00:00:00:00");
    const bool ipv6 = std::string(c.destination).find(':') != std::string::npos;
    const auto requests = run.all(ipv6 ? "nd-request" : "arp-request");
    if (*c.arpTarget) {
        EXPECT_EQ(requests, std::vector<std::string>{c.arpTarget}) << run.output;
        if (ipv6) {
            for (const auto& l : run.lines)
                if (l.size() == 3 && l[0] == "nd-request") {
                    EXPECT_EQ(l[2], c.groupMac) << run.output;
                }
        }
        EXPECT_EQ(run.value("next-hop-mac"), Lab::shared().macOf(c.macNode, c.macInterface));
        EXPECT_EQ(run.value("own-mac"), Lab::shared().macOf("c", c.adapter));
    } else {
        EXPECT_TRUE(requests.empty()) << run.output;
        EXPECT_EQ(run.value("next-hop-mac"), "00:00:00:00:00:00");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, LabOpenTest,
    testing::Values(OpenCase{"BehindRouters", "198.18.4.100", "c0", "198.18.1.1", "198.18.1.1", "r1", "r1a"},
                    OpenCase{"OnTheLocalLink", "198.18.1.20", "c0", "0.0.0.0", "198.18.1.20", "n", "n0"},
                    OpenCase{"AdapterWithoutArp", "198.18.250.7", "d0", "0.0.0.0", "", "", ""},
                    OpenCase{"Loopback", "127.0.0.1", "lo", "0.0.0.0", "", "", ""},
                    OpenCase{"OwnAddress", "198.18.1.10", "lo", "0.0.0.0", "", "", ""},
                    OpenCase{"Tunnel", "198.18.5.100", "t0", "198.18.251.2", "", "", ""},
                    // Neighbour discovery in place of ARP: the router by its link-local
                    // address, the neighbour itself on the link.
                    OpenCase{"Ipv6BehindRouters", "2001:db8:4::100", "c0", "fe80::1", "fe80::1", "r1", "r1a",
                             "33:33:ff:00:00:01"},
                    OpenCase{"Ipv6OnTheLocalLink", "2001:db8:1::20", "c0", "::", "2001:db8:1::20", "n", "n0",
                             "33:33:ff:00:00:20"},
                    OpenCase{"Ipv6Loopback", "::1", "lo", "::", "", "", ""},
                    OpenCase{"Ipv6OwnAddress", "2001:db8:1::10", "lo", "::", "", "", ""}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

struct OpenErrorCase {
    const char* name;
    const char* destination;
    const char* errorStart;
};
// Names the case in test listings.
inline void PrintTo(const OpenErrorCase& c, std::ostream* os) { *os << c.name; }


class LabOpenErrorTest : public testing::TestWithParam<OpenErrorCase> {};

TEST_P(LabOpenErrorTest, RefusesWithTheLayersText) {
    const ToolRun run = runTool(std::string("open ") + GetParam().destination);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.value("error").rfind(GetParam().errorStart, 0), 0u) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LabOpenErrorTest,
    testing::Values(OpenErrorCase{"NoRoute", "198.19.200.1", "No route to 198.19.200.1"},
                    OpenErrorCase{"Broadcast", "198.18.1.255", "No route to 198.18.1.255: it is a broadcast address"},
                    OpenErrorCase{"SilentNeighbour", "198.18.1.77", "no ARP answer from 198.18.1.77"},
                    OpenErrorCase{"Ipv6NoRoute", "2001:db9::1", "No route to 2001:db9::1"},
                    OpenErrorCase{"Ipv6SilentNeighbour", "2001:db8:1::77",
                                  "no neighbour advertisement from 2001:db8:1::77"}),
    [](const testing::TestParamInfo<OpenErrorCase>& info) { return std::string(info.param.name); });

// ---- names and capabilities ----------------------------------------------------------

TEST(LabNames, UnknownHostFailsFromTheHostsFileAndEndsTheRunSilently) {
    EXPECT_EQ(runTool("resolve r2").value("address"), "198.18.2.2");
    EXPECT_EQ(runTool("resolve no-such-host").value("error"), "InetAddress::hostToAddr: Host not found");
    // A name with both kinds of address gives its IPv4 one unless IPv6 is asked
    // for; a name with only an IPv6 address gives that.
    struct Case {
        const char* arguments;
        const char* address;
    };
    for (const Case& c : {Case{"resolve server", "198.18.4.100"}, Case{"resolve server6", "2001:db8:4::100"},
                          Case{"resolve server 6", "2001:db8:4::100"}, Case{"resolve server prefer6", "2001:db8:4::100"},
                          Case{"resolve server 4", "198.18.4.100"}, Case{"resolve [2001:db8:1::1]", "2001:db8:1::1"}})
        EXPECT_EQ(runTool(c.arguments).value("address"), c.address) << c.arguments;
    EXPECT_EQ(runTool("resolve server6 4").value("error"), "InetAddress::hostToAddr: Host not found");
    const ToolRun run = runTool("trace no-such-host 80 1 3 128");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.events.empty()) << run.output;
    EXPECT_EQ(run.lines.back(), std::vector<std::string>{"ended"});
}

TEST(LabCapabilities, WithoutCaptureRightsTheRunSaysWhichProgramLacksWhat) {
    const ToolRun run = runTool("trace server 80 1 3 128 --no-capabilities");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.kinds(), (std::vector<int>{TraceStarted, HopStarted, Message})) << run.output;
    ASSERT_EQ(run.events.size(), 3u);
    EXPECT_EQ(run.events[2].text, "WinPCap not initialized");
    // The reason travels with the message, and is what the user is told.
    ASSERT_EQ(run.reasons.size(), 1u) << run.output;
    EXPECT_EQ(run.notes, std::vector<std::string>{run.reasons[0][2]}) << run.output;
    EXPECT_EQ(run.reasons[0][0], "-1");
    EXPECT_EQ(run.reasons[0][2].rfind("lab_probe_tool lacks cap_net_raw, so it cannot capture on c0; "
                                      "give it the capability with: sudo setcap cap_net_raw+ep /",
                                      0),
              0u)
        << run.output;
}

// ---- busy link ----------------------------------------------------------------------

// Unrelated datagrams to the client from the server (they come through r1, from
// the next hop's own hardware address) and from the neighbour, ended with the scope.
class BusyLink {
public:
    BusyLink() {
        for (const char* node : {"s", "n"}) {
            int rc = 0;
            const std::string out = Lab::shared().run(node, std::string("'") + TOLVANE_LAB_FLOOD + "' 198.18.1.10 20000 20", &rc);
            if (rc != 0) {
                ADD_FAILURE() << "lab_flood: " << out;
                continue;
            }
            senders_.push_back(static_cast<pid_t>(std::stol(out)));
        }
    }
    ~BusyLink() {
        for (const pid_t pid : senders_) ::kill(pid, SIGTERM);
    }
    BusyLink(const BusyLink&) = delete;
    BusyLink& operator=(const BusyLink&) = delete;

private:
    std::vector<pid_t> senders_;
};

// Between two probes the engine pauses, and meanwhile the frames of a busy link
// pile up in the capture; the next probe's answer must not be lost behind them.
TEST(LabBusyLink, EveryProbeIsStillAnswered) {
    const struct {
        const char* name;
        const char* arguments;
        int answers;       // events that carry an answer
        int answerKind;    // PortOpen, PortClosed or HopReply
    } cases[] = {
        {"open port", "trace server 80 1 3 128", 3, PortOpen},
        {"closed port", "trace server 81 1 3 128", 3, PortClosed},
        {"trace route", "trace server 80 4 3 1", 9, HopReply},
    };
    const BusyLink busy;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool(c.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<int> kinds = run.kinds();
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), c.answerKind), c.answers) << run.output;
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), ProbeTimedOut), 0) << run.output;
        for (const Event& e : run.events) {
            if (e.kind == c.answerKind) {
                EXPECT_LT(e.rttMs, kProbeWaitMs) << run.output;
            }
        }
    }
}

// ---- soak ----------------------------------------------------------------------------

long field(const std::vector<std::string>& line, const std::string& key) {
    for (const std::string& f : line)
        if (f.rfind(key + "=", 0) == 0) return std::stol(f.substr(key.size() + 1));
    ADD_FAILURE() << "no " << key;
    return -1;
}

TEST(LabSoak, RunsStoppedAtRandomMomentsLeakNothing) {
    const ToolRun run = runTool("soak 250 20240611");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> before, after, idle;
    for (const auto& l : run.lines) {
        if (!l.empty() && l[0] == "before") before = l;
        if (!l.empty() && l[0] == "after") after = l;
        if (!l.empty() && l[0] == "idle") idle = l;
    }
    ASSERT_FALSE(before.empty()) << run.output;
    ASSERT_FALSE(after.empty()) << run.output;
    EXPECT_EQ(field(after, "fds"), field(before, "fds")) << run.output;
    // No worker thread outlives its run.
    EXPECT_EQ(field(after, "tasks"), field(idle, "tasks")) << run.output;
    EXPECT_EQ(field(before, "tasks"), field(idle, "tasks")) << run.output;
    EXPECT_EQ(field(after, "packet-sockets"), 0) << run.output;  // no capture handle left open
    // The heap after warm-up must come back to where it was; the slack covers the
    // allocator's own bookkeeping. Under a sanitizer the leak check at exit decides.
    if (field(before, "heap") >= 0) {
        EXPECT_LT(field(after, "heap") - field(before, "heap"), 256 * 1024) << run.output;
    }
    EXPECT_EQ(run.value("runs"), "250");
}

}  // namespace
