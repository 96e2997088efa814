#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "probeprotocol/ProbeProtocol.h"
#include "tests/probe/RecordingOutput.h"

using net::InetAddress;

namespace {

const std::string kOddText = std::string("a b\tc\nd\r%e%41\x01\x7f\xff", 17) + std::string(1, '\0') + "end";

using Call = std::function<void(ITraceOutput&)>;

// Every report slot, with the values at the edges of their fields and texts
// that a naive line format would break.
const std::vector<Call>& everySlot() {
    static const std::vector<Call> calls = {
        [](ITraceOutput& o) { o.traceStarted(InetAddress(0xC6120464u, 80), 0, 30, 0); },
        [](ITraceOutput& o) { o.traceStarted(InetAddress(0xFFFFFFFFu, 65535), 255, 0xFFFFFFFFu, 7); },
        [](ITraceOutput& o) { o.hopStarted(1); },
        [](ITraceOutput& o) { o.hopStarted(0xFFFFFFFFu); },
        [](ITraceOutput& o) { o.hopReply(InetAddress(0xC6120101u, 0), 37, 2); },
        [](ITraceOutput& o) { o.hopReply(InetAddress(), 0, 0); },
        [](ITraceOutput& o) { o.hopMessage(InetAddress(0xC6120464u, 83), "NO ROUTE"); },
        [](ITraceOutput& o) { o.hopMessage(InetAddress(), "ICMP REDIRECT received"); },
        [](ITraceOutput& o) { o.hopMessage(InetAddress(), ""); },
        [](ITraceOutput& o) { o.hopMessage(InetAddress(), kOddText); },
        [](ITraceOutput& o) { o.hopMessage(InetAddress(), std::string(255, '%')); },
        [](ITraceOutput& o) { o.probeTimedOut(9); },
        [](ITraceOutput& o) { o.destinationReply(InetAddress(0x7F000001u, 22), 1, 5, true); },
        [](ITraceOutput& o) { o.destinationReply(InetAddress(0x7F000001u, 22), 0xFFFFFFFFu, 0xFFFFFFFFu, false); },
        [](ITraceOutput& o) { o.hopFinished(InetAddress()); },
        [](ITraceOutput& o) { o.hopFinished(InetAddress(0x0A000001u, 0)); },
        [](ITraceOutput& o) { o.traceFinished(InetAddress(0xC6120464u, 80)); },
        [](ITraceOutput& o) { o.reserved(); },
        [](ITraceOutput& o) { o.probeRoundTrip(2, 184); },
        [](ITraceOutput& o) { o.probeRoundTrip(0xFFFFFFFFu, 0xFFFFFFFFu); },
        [](ITraceOutput& o) { o.probeMarks(1, 62, "MSS 1460\u21921200; SACK removed"); },
        [](ITraceOutput& o) { o.probeMarks(0, 255, ""); },
        [](ITraceOutput& o) { o.probeFlow(255, 65535, 0xFFFFF); },
        [](ITraceOutput& o) { o.traceStarted(InetAddress("[2001:db8:4::100]:443"), 0, 30, 0); },
        [](ITraceOutput& o) { o.hopReply(InetAddress("fe80::1"), 3, 1); },
        [](ITraceOutput& o) { o.destinationReply(InetAddress("[::1]:65535"), 0, 1, false); },
        [](ITraceOutput& o) { o.hopFinished(InetAddress("2001:db8:1:2:3:4:5:6")); },
        [](ITraceOutput& o) { o.hopMessage(InetAddress("::"), "NO ROUTE"); },
    };
    return calls;
}

}  // namespace

TEST(ProbeProtocol, EverySlotSurvivesTheLineUnchanged) {
    RecordingOutput direct;
    RecordingOutput throughLines;
    std::vector<std::string> lines;
    probe::LineEncodingOutput encoder([&](const std::string& line) { lines.push_back(line); });
    for (const auto& call : everySlot()) {
        call(direct);
        call(encoder);
    }
    ASSERT_EQ(lines.size(), everySlot().size());
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_LE(line.size(), probe::kMaxLineLength);
        probe::dispatchLine(line, throughLines);
    }
    EXPECT_EQ(throughLines.calls(), direct.calls());
}

TEST(ProbeProtocol, LinesOnTheWire) {
    // Two programs built at different times speak this; the exact form is the contract.
    struct Case {
        Call call;
        const char* line;
    };
    const Case cases[] = {
        {[](ITraceOutput& o) { o.traceStarted(InetAddress(0xC6120464u, 80), 0, 30, 0); },
         "traceStarted 198.18.4.100:80 0 30 0"},
        {[](ITraceOutput& o) { o.hopReply(InetAddress(0xC6120101u, 0), 37, 2); }, "hopReply 198.18.1.1:0 37 2"},
        {[](ITraceOutput& o) { o.hopMessage(InetAddress(), "NO ROUTE"); }, "hopMessage 0.0.0.0:0 NO%20ROUTE"},
        {[](ITraceOutput& o) { o.hopMessage(InetAddress(), ""); }, "hopMessage 0.0.0.0:0 %"},
        {[](ITraceOutput& o) { o.destinationReply(InetAddress(0x7F000001u, 22), 1, 5, true); },
         "destinationReply 127.0.0.1:22 1 5 1"},
        {[](ITraceOutput& o) { o.hopFinished(InetAddress(0x0A000001u, 0)); }, "hopFinished 10.0.0.1:0"},
        {[](ITraceOutput& o) { o.reserved(); }, "reserved"},
        {[](ITraceOutput& o) { o.hopReply(InetAddress("2001:db8:2::2"), 37, 2); }, "hopReply [2001:db8:2::2]:0 37 2"},
        {[](ITraceOutput& o) { o.destinationReply(InetAddress("[2001:db8:4::100]:80"), 1, 5, true); },
         "destinationReply [2001:db8:4::100]:80 1 5 1"},
        {[](ITraceOutput& o) { o.probeRoundTrip(2, 184); }, "probeRoundTrip 2 184"},
        {[](ITraceOutput& o) { o.probeMarks(2, 61, "DSCP 0\u2192cs1"); }, "probeMarks 2 61 DSCP%200%E2%86%92cs1"},
        {[](ITraceOutput& o) { o.probeFlow(3, 4242, 0); }, "probeFlow 3 4242 0"},
        {[](ITraceOutput& o) {
             IcmpBudget b;
             b.answered = b.limited = true;
             b.rate = 9.992;
             b.burst = 6;
             b.probes = 200;
             b.answers = 40;
             o.hopIcmpBudget(2, InetAddress(0xC6120202u, 0), b);
         },
         "hopIcmpBudget 2 198.18.2.2:0 1 1 9992 6 200 40 0"},
    };
    for (const auto& c : cases) {
        std::string line;
        probe::LineEncodingOutput encoder([&](const std::string& l) { line = l; });
        c.call(encoder);
        EXPECT_EQ(line, c.line);
    }
}

// A budget line comes back as it went, and a rate-limits request keeps its flag.
TEST(ProbeProtocol, IcmpBudgetsAndTheirRequestCrossTheWire) {
    struct Sink : RecordingOutput {
        std::uint32_t ttl = 0;
        IcmpBudget budget;
        void hopIcmpBudget(std::uint32_t t, const InetAddress&, const IcmpBudget& b) override {
            ttl = t;
            budget = b;
        }
    } sink;
    probe::dispatchLine("hopIcmpBudget 4 198.18.4.100:0 1 0 1000000 60 60 51 1", sink);
    EXPECT_EQ(sink.ttl, 4u);
    EXPECT_TRUE(sink.budget.destination);
    EXPECT_FALSE(sink.budget.limited);
    EXPECT_DOUBLE_EQ(sink.budget.rate, 1000);
    EXPECT_DOUBLE_EQ(sink.budget.lossPercent, 15);
    EXPECT_THROW(probe::dispatchLine("hopIcmpBudget 4 198.18.4.100:0 1 0 1000 60 60 61 1", sink), probe::ProtocolError)
        << "more answers than probes";

    TraceRequest r = portTestRequest("server", 80);
    r.rateLimits = true;
    EXPECT_TRUE(probe::decodeRequest(probe::encodeRequest(r)).rateLimits);
    r.rateLimits = false;
    EXPECT_FALSE(probe::decodeRequest(probe::encodeRequest(r)).rateLimits);
}

TEST(ProbeProtocol, TextsKeepEveryByte) {
    const std::string texts[] = {"", "NO ROUTE", kOddText, "100%", "%41", std::string(1, '\0'),
                                 "\xc3\xa9t\xc3\xa9", std::string(255, ' ')};
    for (const auto& text : texts) {
        const std::string escaped = probe::escapeText(text);
        SCOPED_TRACE(escaped);
        EXPECT_FALSE(escaped.empty());
        for (const char c : escaped) EXPECT_TRUE(c > 0x20 && c < 0x7F) << "byte " << int(c);
        EXPECT_EQ(probe::unescapeText(escaped), text);
    }
}

TEST(ProbeProtocol, HelperTextLinesCarryTheirText) {
    const std::string driverMessage =
        "The NetGroup Packet Filter Driver service (WinPCap) is either not installed or not running.\n\n"
        "See Help for details on starting the service.";
    const struct {
        std::string (*make)(std::string_view);
        std::string text;
        probe::HelperLineKind kind;
    } cases[] = {
        {probe::notifyLine, driverMessage, probe::HelperLineKind::Notify},
        {probe::failedLine, "InetAddress::hostToAddr: Host not found", probe::HelperLineKind::Failed},
        {probe::refusedLine, kOddText, probe::HelperLineKind::Refused},
        {probe::refusedLine, "", probe::HelperLineKind::Refused},
    };
    RecordingOutput sink;
    for (const auto& c : cases) {
        const auto decoded = probe::dispatchLine(c.make(c.text), sink);
        EXPECT_EQ(decoded.kind, c.kind);
        EXPECT_EQ(decoded.text, c.text);
    }
    EXPECT_TRUE(sink.calls().empty());
}

// A message's reason crosses the helper's line with its ICMP type and code.
TEST(ProbeProtocol, AProblemKeepsItsTypeCodeAndReason) {
    struct ProblemSink : RecordingOutput {
        std::vector<std::string> problems;
        void hopProblem(const InetAddress& sender, std::string message, const ProbeProblem& p) override {
            problems.push_back(sender.toString() + "|" + message + "|" + std::to_string(p.icmpType) + "|" +
                               std::to_string(p.icmpCode) + "|" + p.reason);
        }
    };
    const struct {
        InetAddress sender;
        const char* message;
        ProbeProblem problem;
        const char* line;
        const char* decoded;
    } cases[] = {
        {InetAddress(0xC6120401u, 0), "NO ROUTE",
         {3, 13, "198.18.4.1: destination unreachable, communication administratively prohibited"},
         "hopProblem 198.18.4.1:0 NO%20ROUTE 3 13 "
         "198.18.4.1:%20destination%20unreachable,%20communication%20administratively%20prohibited",
         "198.18.4.1|NO ROUTE|3|13|198.18.4.1: destination unreachable, communication administratively prohibited"},
        {InetAddress(), "WinPCap not initialized", {-1, -1, "tolvane-probe lacks cap_net_raw"},
         "hopProblem 0.0.0.0:0 WinPCap%20not%20initialized - - tolvane-probe%20lacks%20cap_net_raw",
         "0.0.0.0|WinPCap not initialized|-1|-1|tolvane-probe lacks cap_net_raw"},
        {InetAddress(), "", {}, "hopProblem 0.0.0.0:0 % - - %", "0.0.0.0||-1|-1|"},
    };
    for (const auto& c : cases) {
        std::string line;
        probe::LineEncodingOutput out([&](const std::string& l) { line = l; });
        out.hopProblem(c.sender, c.message, c.problem);
        EXPECT_EQ(line, c.line);
        ProblemSink sink;
        EXPECT_EQ(probe::dispatchLine(line, sink).kind, probe::HelperLineKind::HopProblem);
        EXPECT_EQ(sink.problems, std::vector<std::string>{c.decoded});
    }
}

TEST(ProbeProtocol, GarbageIsRefusedWithoutAnyCall) {
    const std::string lines[] = {
        "",
        "bogus",
        "hopReply",
        "hopReply 1.2.3.4:0 5",
        "hopReply 1.2.3.4:0 5 6 7",
        "hopReply 1.2.3.4 5 6",
        "hopReply 1.2.3.256:0 5 6",
        "hopReply 1.2.3:0 5 6",
        "hopReply 1.2.3.4.5:0 5 6",
        "hopReply 1..3.4:0 5 6",
        "hopReply 1.2.3.0004:0 5 6",
        "hopReply 1.2.3.4:65536 5 6",
        "hopReply 1.2.3.4: 5 6",
        "hopReply 1.2.3.4:0 -5 6",
        "hopReply 1.2.3.4:0 +5 6",
        "hopReply 1.2.3.4:0 0x5 6",
        "hopReply 1.2.3.4:0 4294967296 6",
        "hopReply  1.2.3.4:0 5 6",
        "hopReply 1.2.3.4:0 5 6 ",
        " hopReply 1.2.3.4:0 5 6",
        "hopReply 1.2.3.4:0 5\t6",
        "hopReply localhost:0 5 6",  // names are never looked up from helper output
        "hopReply [localhost]:0 5 6",
        "hopReply [2001:db8::1:0 5 6",
        "hopReply 2001:db8::1:0 5 6",  // IPv6 only in brackets
        "hopReply [198.18.1.1]:0 5 6",
        "hopReply [2001:db8::1]:65536 5 6",
        "hopReply [2001:db8::1] 5 6",
        "traceStarted 1.2.3.4:80 256 1 0",
        "hopProblem 1.2.3.4:0 NO%20ROUTE 3 13",
        "hopProblem 1.2.3.4:0 NO%20ROUTE 256 13 why",
        "hopProblem 1.2.3.4:0 NO%20ROUTE 3 -1 why",
        "hopProblem 1.2.3.4:0 NO%20ROUTE -- - why",
        "destinationReply 1.2.3.4:0 0 5 2",
        "hopMessage 1.2.3.4:0 NO%2",
        "hopMessage 1.2.3.4:0 NO%ZZ",
        "hopMessage 1.2.3.4:0 NO ROUTE",
        "hopMessage 1.2.3.4:0 \xff",
        "reserved 1",
        "notify",
        "ack",
        "hopStarted " + std::string(probe::kMaxLineLength, '1'),
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        RecordingOutput sink;
        EXPECT_THROW(probe::dispatchLine(line, sink), probe::ProtocolError);
        EXPECT_TRUE(sink.calls().empty());
    }
}

TEST(ProbeProtocol, RequestCarriesEveryFieldARunReads) {
    TraceRequest r;
    r.host = "server name\twith odd bytes %\n";
    r.hopCount = 30;
    r.timeoutMs = 1000;
    r.firstTtl = 1;
    r.portRangeGiven = true;
    r.firstPort = 20;
    r.lastPort = 4294967295u;
    r.probesPerHop = 10;
    r.startFlag = 255;
    r.nextHopOverride = "198.18.1.1:0";
    r.sourceAddress = "198.18.1.10";
    r.interfaceName = "eth 0";
    r.fastTrace = true;
    r.quickTest = true;
    r.sendRate = 123456;
    r.keepOneFlow = true;
    r.multipathConfidence = 97;
    // Not read by a run: these stay with the front end.
    r.noPause = 1;
    r.spareFlag = 1;
    r.spareText = "x";
    r.spareValue = 5;
    r.referenceTimeMs = 250;

    const TraceRequest back = probe::decodeRequest(probe::encodeRequest(r));
    EXPECT_EQ(back.host, r.host);
    EXPECT_EQ(back.hopCount, r.hopCount);
    EXPECT_EQ(back.timeoutMs, r.timeoutMs);
    EXPECT_EQ(back.firstTtl, r.firstTtl);
    EXPECT_EQ(back.portRangeGiven, r.portRangeGiven);
    EXPECT_EQ(back.firstPort, r.firstPort);
    EXPECT_EQ(back.lastPort, r.lastPort);
    EXPECT_EQ(back.probesPerHop, r.probesPerHop);
    EXPECT_EQ(back.startFlag, r.startFlag);
    EXPECT_EQ(back.nextHopOverride, r.nextHopOverride);
    EXPECT_EQ(back.sourceAddress, r.sourceAddress);
    EXPECT_EQ(back.interfaceName, r.interfaceName);
    EXPECT_EQ(back.fastTrace, r.fastTrace);
    EXPECT_EQ(back.quickTest, r.quickTest);
    EXPECT_EQ(back.sendRate, r.sendRate);
    EXPECT_EQ(back.keepOneFlow, r.keepOneFlow);
    EXPECT_EQ(back.multipathConfidence, r.multipathConfidence);
    EXPECT_EQ(back.noPause, 0);
    EXPECT_EQ(back.spareText, "");
    EXPECT_EQ(back.referenceTimeMs, 0u);

    EXPECT_EQ(probe::encodeRequest(portTestRequest("198.18.4.100", 80)),
              "request 198.18.4.100 1 1000 128 0 80 80 3 0 % % % 0");
    TraceRequest quick = portTestRequest("198.18.4.100", 80);
    quick.quickTest = true;
    EXPECT_EQ(probe::encodeRequest(quick), "request 198.18.4.100 1 1000 128 0 80 80 3 0 % % % 0 1 5000");
    // The client's SYN is a last word; a line without it asks for the bare SYN.
    TraceRequest look = portTestRequest("198.18.4.100", 80);
    look.middleboxes = true;
    EXPECT_EQ(probe::encodeRequest(look), "request 198.18.4.100 1 1000 128 0 80 80 3 0 % % % 0 middleboxes");
    EXPECT_TRUE(probe::decodeRequest(probe::encodeRequest(look)).middleboxes);
    EXPECT_FALSE(probe::decodeRequest(probe::encodeRequest(quick)).middleboxes);
    // The flow fields follow by name; a line without them asks for today's probes.
    TraceRequest flows = portTestRequest("198.18.4.100", 80);
    flows.keepOneFlow = true;
    EXPECT_EQ(probe::encodeRequest(flows), "request 198.18.4.100 1 1000 128 0 80 80 3 0 % % % 0 flow=one");
    flows.keepOneFlow = false;
    flows.multipathConfidence = 95;
    EXPECT_EQ(probe::encodeRequest(flows), "request 198.18.4.100 1 1000 128 0 80 80 3 0 % % % 0 multipath=95");
    const TraceRequest old = probe::decodeRequest("request 198.18.4.100 1 1000 128 0 80 80 3 0 % % % 0 1 5000");
    EXPECT_FALSE(old.keepOneFlow);
    EXPECT_EQ(old.multipathConfidence, 0u);
}

TEST(ProbeProtocol, MalformedRequestsAreRefused) {
    const char* lines[] = {
        "",
        "request",
        "request h 1 1000 128 0 80 80 3 0 % % %",
        "request h 1 1000 128 0 80 80 3 0 % % % 0 extra",
        "request h 1 1000 128 2 80 80 3 0 % % % 0",
        "request h 1 1000 128 0 80 80 3 256 % % % 0",
        "request h 1 1000 128 0 80 80 -3 0 % % % 0",
        "request h 1 1000 128 0 80 80 3 0 %G0 % % 0",
        "request h%0 1 1000 128 0 80 80 3 0 % % % 0",
        "request h 1 1000 128 0 80 80 3 0 % % % 2",
        "request h 1 1000 128 0 80 80 3 0 % 1.2.3.4%2 % 0",
        "request h 1 1000 128 0 80 80 3 0 % % % 0 2 5000",
        "request h 1 1000 128 0 80 80 3 0 % % % 0 1 -5",
        "request h 1 1000 128 0 80 80 3 0 % % % 0 1 5000 extra",
        "requests h 1 1000 128 0 80 80 3 0 % % % 0",
        "request h 1 1000 128 0 80 80 3 0 % % % 0 flow=two",
        "request h 1 1000 128 0 80 80 3 0 % % % 0 multipath=100",
        "request h 1 1000 128 0 80 80 3 0 % % % 0 multipath=",
        "request h 1 1000 128 0 80 80 3 0 % % % 0 colour=red",
        "request h 1 1000 128 0 80 80 3 0 % % % flow=one",
        "stop",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_THROW(probe::decodeRequest(line), probe::ProtocolError);
    }
}

// The multi-request form: the header round-trips within its bounds, each
// helper line names its server, and a line of no server or a server beyond
// the batch is refused.
TEST(ProbeProtocol, BatchLinesNameTheirServer) {
    const probe::BatchHeader header = probe::decodeBatchHeader(probe::encodeBatchHeader({1000, 64}));
    EXPECT_EQ(header.count, 1000u);
    EXPECT_EQ(header.atOnce, 64u);
    EXPECT_TRUE(probe::isBatchHeader("batch 1 1"));
    EXPECT_FALSE(probe::isBatchHeader("request 127.0.0.1 1 1000 128 0 9 9 3 0 % % % 0"));
    for (const char* bad : {"batch", "batch 0 1", "batch 1 0", "batch 4097 1", "batch 1 65", "batch 1 1 1", "batch -1 1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(probe::decodeBatchHeader(bad), probe::ProtocolError);
    }

    const std::string line = probe::serverLine(7, "destinationReply 198.18.4.100:80 0 1 1");
    EXPECT_EQ(line, "server 7 destinationReply 198.18.4.100:80 0 1 1");
    const probe::BatchLine server = probe::splitBatchLine(line, 8);
    EXPECT_EQ(server.kind, probe::BatchLine::Kind::Server);
    EXPECT_EQ(server.index, 7u);
    EXPECT_EQ(server.rest, "destinationReply 198.18.4.100:80 0 1 1");
    const struct {
        std::string line;
        probe::BatchLine::Kind kind;
        std::uint32_t index;
    } good[] = {
        {probe::endedLine(3), probe::BatchLine::Kind::Ended, 3},
        {probe::deferredLine(0), probe::BatchLine::Kind::Deferred, 0},
        {"done", probe::BatchLine::Kind::Done, 0},
        {"refused the%20reason", probe::BatchLine::Kind::Other, 0},
    };
    for (const auto& g : good) {
        SCOPED_TRACE(g.line);
        const probe::BatchLine b = probe::splitBatchLine(g.line, 8);
        EXPECT_EQ(b.kind, g.kind);
        EXPECT_EQ(b.index, g.index);
    }
    for (const char* bad : {"server 8 hopStarted 128", "ended 8", "server x hopStarted 128", "server 1", "ended 1 more",
                            "deferred x", "server -1 hopStarted 1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(probe::splitBatchLine(bad, 8), probe::ProtocolError);
    }
}

// The session form: a tag round-trips over its whole range and keeps the line
// after it byte for byte; a line of the whole helper has no tag; a tag that is
// not a canonical number, or carries nothing, is refused.
TEST(ProbeProtocol, TaggedLinesKeepTheirTagAndLine) {
    const struct {
        probe::Tag tag;
        std::string line;
    } good[] = {
        {1, "request 198.18.4.100 1 1000 128 0 80 80 3 0 % % % 0"},
        {7, "hopProblem 198.18.4.1:0 NO%20ROUTE 3 1 TEXT"},
        {4294967295u, "ended"},
        {42, "refused the%20reason"},
    };
    for (const auto& g : good) {
        SCOPED_TRACE(g.line);
        const std::string wire = probe::taggedLine(g.tag, g.line);
        const probe::TaggedLine split = probe::splitTaggedLine(wire);
        EXPECT_TRUE(split.tagged);
        EXPECT_EQ(split.tag, g.tag);
        EXPECT_EQ(split.rest, g.line);
    }
    for (const char* whole : {"session", "failed too%20many", "refused x", ""}) {
        const probe::TaggedLine split = probe::splitTaggedLine(whole);
        EXPECT_FALSE(split.tagged) << whole;
        EXPECT_EQ(split.rest, whole);
    }
    const std::string overlong = "1 " + std::string(probe::kMaxLineLength, 'x');
    for (const std::string& bad : {std::string("0 stop"), std::string("01 stop"), std::string("4294967296 stop"),
                                   std::string("7"), std::string("7 "), std::string("7x stop"), std::string("1-2 stop"),
                                   std::string("99999999999999999999 ack"), overlong}) {
        SCOPED_TRACE(bad.substr(0, 40));
        EXPECT_THROW(probe::splitTaggedLine(bad), probe::ProtocolError);
    }
}
