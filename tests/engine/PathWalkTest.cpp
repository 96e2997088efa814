// Every kind of walk over the shared table of scripted paths
// (tests/files/paths), on the manual clock, against the events recorded in
// tests/files/paths/expected: the paced port test and trace, a port range, the
// fast trace, a stop, and a whole list of servers one at a time and all at
// once. The record holds every report with the clock's time, every packet sent
// with its time, and every sleep, so a walk that changes a floor, a pause, a
// time or a row differs from it.
//
// TOLVANE_RECORD_PATHS=DIR writes the records into DIR instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "EngineTestSupport.h"
#include "PathTable.h"
#include "trace/Notifier.h"
#include "trace/ServerTestRun.h"
#include "trace/TraceRun.h"

using namespace enginetest;
using pathtable::PathPlan;

namespace {

using Lines = std::vector<std::string>;

// A path's network: each probe is answered (or not) as its hop or its
// destination says, the answers counted per responder as the probes reach it.
Responder respondAs(const PathPlan& path) {
    auto seen = std::make_shared<std::map<std::size_t, unsigned>>();
    return [path, seen](const ProbePacket& sent) -> std::vector<ScriptedReply> {
        if (!sent.tcp().syn()) return {};
        const std::size_t ttl = sent.ip().timeToLive().get();
        const bool atHop = ttl <= path.hops.size();
        const pathtable::Responder& r = atHop ? path.hops[ttl - 1] : path.destination;
        const unsigned n = ++(*seen)[atHop ? ttl : 0];
        if (r.lost.count(n) || r.address.empty()) return {};
        if (atHop) return {{r.rttMs, icmpError(sent, 11, ip(r.address.c_str()))}};
        const std::uint32_t dest = sent.ip().destination().get();
        switch (path.answer) {
            case pathtable::Answer::Open: return {{r.rttMs, tcpReply(sent, 0x12)}};
            case pathtable::Answer::Closed: return {{r.rttMs, tcpReply(sent, 0x14)}};
            case pathtable::Answer::Silent: return {};
            case pathtable::Answer::Unreachable: return {{r.rttMs, icmpError(sent, 3, dest, 3)}};
            case pathtable::Answer::Redirect: return {{r.rttMs, icmpError(sent, 5, dest, 1)}};
        }
        return {};
    };
}

// Many paths behind one capture: each probe goes to its destination's path.
Responder respondAsAll(const std::vector<PathPlan>& paths) {
    std::map<std::uint32_t, Responder> byAddress;
    for (const PathPlan& p : paths) byAddress[ip(p.destination.address.c_str())] = respondAs(p);
    return [byAddress](const ProbePacket& sent) -> std::vector<ScriptedReply> {
        const auto found = byAddress.find(sent.ip().destination().get());
        return found == byAddress.end() ? std::vector<ScriptedReply>{} : found->second(sent);
    };
}

// Each report as RecordingSink words it, behind the clock's time: "@1234 hopReply ...".
class TimedSink : public ITraceOutput {
public:
    TimedSink(const ManualClock& clock, Lines& log, std::string prefix = {})
        : clock_(clock), log_(log), prefix_(std::move(prefix)) {}
    std::function<bool()> stopWhen;

    void traceStarted(const net::InetAddress& d, std::uint8_t f, std::uint32_t n, std::uint32_t z) override {
        inner_.traceStarted(d, f, n, z);
        note();
    }
    void hopStarted(std::uint32_t ttl) override { inner_.hopStarted(ttl), note(); }
    void hopReply(const net::InetAddress& r, std::uint32_t ms, std::uint32_t k) override {
        inner_.hopReply(r, ms, k), note();
    }
    void hopMessage(const net::InetAddress& h, std::string m) override { inner_.hopMessage(h, std::move(m)), note(); }
    void hopProblem(const net::InetAddress& s, std::string m, const ProbeProblem& p) override {
        inner_.hopProblem(s, std::move(m), p);
        note();
        log_.push_back(prefix_ + "  reason " + inner_.reasons().back());
    }
    void probeTimedOut(std::uint32_t k) override { inner_.probeTimedOut(k), note(); }
    void destinationReply(const net::InetAddress& f, std::uint32_t k, std::uint32_t ms, bool open) override {
        inner_.destinationReply(f, k, ms, open), note();
    }
    void hopFinished(const net::InetAddress& h) override { inner_.hopFinished(h), note(); }
    void traceFinished(const net::InetAddress& d) override { inner_.traceFinished(d), note(); }
    void reserved() override {}
    bool isStopRequested() override { return stopWhen && stopWhen(); }
    void requestStop() override {}
    void reset() override {}
    void userMessage(const std::string& text) override {
        log_.push_back(prefix_ + "@" + std::to_string(clock_.elapsed()) + " userMessage " + text);
    }

private:
    void note() { log_.push_back(prefix_ + "@" + std::to_string(clock_.elapsed()) + " " + inner_.lines().back()); }
    const ManualClock& clock_;
    Lines& log_;
    std::string prefix_;
    RecordingSink inner_;
};

void addSends(Lines& log, const std::vector<SentPacket>& sent, const std::vector<std::uint32_t>& sleeps,
              std::uint32_t endMs) {
    for (const SentPacket& p : sent) {
        std::ostringstream line;
        line << "send @" << p.atMs << " " << net::InetAddress(p.packet.ip().destination().get(), 0).toString()
             << ":" << p.packet.tcp().destinationPort().get() << " ttl " << int(p.packet.ip().timeToLive().get())
             << (p.packet.tcp().syn() ? " syn" : " rst");
        log.push_back(line.str());
    }
    std::string s = "sleeps";
    for (std::uint32_t ms : sleeps) s += " " + std::to_string(ms);
    log.push_back(s);
    log.push_back("end @" + std::to_string(endMs));
}

enum class Mode { PortTest, PortRange, Trace, FastTrace, StoppedTrace };
const std::pair<Mode, const char*> kModes[] = {
    {Mode::PortTest, "port"}, {Mode::PortRange, "range"}, {Mode::Trace, "trace"},
    {Mode::FastTrace, "fast"}, {Mode::StoppedTrace, "stopped"},
};

TraceRequest requestFor(const PathPlan& path, Mode mode) {
    TraceRequest r = portTestRequest(path.destination.address, 80);
    if (mode == Mode::PortRange) {
        r.portRangeGiven = true;
        r.lastPort = 81;
    }
    if (mode == Mode::Trace || mode == Mode::FastTrace || mode == Mode::StoppedTrace) {
        r.hopCount = 6;
        r.firstTtl = 1;
        r.fastTrace = mode == Mode::FastTrace;
    }
    return r;
}

Lines runOne(const PathPlan& path, Mode mode) {
    ManualClock clock;
    Lines log;
    TimedSink sink(clock, log);
    if (mode == Mode::StoppedTrace) sink.stopWhen = [&clock] { return clock.elapsed() >= 1500; };
    std::vector<SentPacket> sent;
    ScriptedPacketInterface::Script script;
    script.responder = respondAs(path);
    TraceRequest request = requestFor(path, mode);
    runTrace(request, sink, [&] { return std::make_unique<ScriptedPacketInterface>(&clock, script, &sent); });
    addSends(log, sent, clock.sleeps(), clock.elapsed());
    return log;
}

struct ListSinks : ServerTestSinks {
    ListSinks(const ManualClock& clock, Lines& log, std::size_t n) : log_(log) {
        for (std::size_t i = 0; i < n; ++i) sinks.push_back(std::make_unique<TimedSink>(clock, log, "#" + std::to_string(i) + " "));
    }
    ITraceOutput& server(std::size_t index) override { return *sinks[index]; }
    void serverEnded(std::size_t index, const std::string& failure) override {
        log_.push_back("#" + std::to_string(index) + " ended " + failure);
    }
    bool isStopRequested() override { return false; }
    Lines& log_;
    std::vector<std::unique_ptr<TimedSink>> sinks;
};

Lines runList(const std::vector<PathPlan>& paths, std::size_t atOnce) {
    ManualClock clock;
    Lines log;
    ListSinks sinks(clock, log, paths.size());
    std::vector<SentPacket> sent;
    ScriptedPacketInterface::Script script;
    script.responder = respondAsAll(paths);
    std::vector<TraceRequest> requests;
    for (const PathPlan& p : paths) requests.push_back(portTestRequest(p.destination.address, 80));
    runServerTests(requests, sinks, atOnce,
                   [&] { return std::make_unique<ScriptedPacketInterface>(&clock, script, &sent); });
    addSends(log, sent, clock.sleeps(), clock.elapsed());
    return log;
}

std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Writes the record under TOLVANE_RECORD_PATHS, or compares it with the one kept.
void check(const std::string& file, const Lines& got) {
    if (const char* dir = std::getenv("TOLVANE_RECORD_PATHS")) {
        std::ofstream out(std::string(dir) + "/" + file);
        out << joined(got);
        ASSERT_TRUE(out.good()) << file;
        return;
    }
    std::ifstream in(std::string(TOLVANE_TEST_PATHS) + "/expected/" + file);
    ASSERT_TRUE(in.good()) << "no record " << file;
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(joined(got), kept.str()) << file;
}

struct Quiet {
    Quiet() { setUserNotifier([](const std::string&) {}); }
    ~Quiet() { setUserNotifier({}); }
};

}  // namespace

TEST(PathWalks, EachWalkOverEachPathGivesTheRecordedEvents) {
    Quiet quiet;
    const std::vector<PathPlan> paths = pathtable::loadPaths(TOLVANE_TEST_PATHS);
    ASSERT_FALSE(paths.empty());
    for (const PathPlan& path : paths)
        for (const auto& [mode, name] : kModes) {
            SCOPED_TRACE(path.name + " " + name);
            check(path.name + "." + name + ".txt", runOne(path, mode));
        }
}

TEST(PathWalks, AListOfEveryPathGivesTheRecordedEvents) {
    Quiet quiet;
    const std::vector<PathPlan> paths = pathtable::loadPaths(TOLVANE_TEST_PATHS);
    check("list.one-at-a-time.txt", runList(paths, 1));
    check("list.all-at-once.txt", runList(paths, paths.size()));
}

// A path file that cannot be read says which line and why.
TEST(PathWalks, ABadPathFileSaysWhere) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"hop 198.18.1.1 3\n", "bad.txt: no destination"},
        {"destination 198.18.9.2 opn 5\n", "bad.txt:1: unknown answer 'opn'"},
        {"destination 198.18.9.2 open 5\nhop 198.18.1.1 x\n", "bad.txt:2: not a number: 'x'"},
        {"destination 198.18.9.2 open 5 drop 1\n", "bad.txt:1: expected 'lose', found 'drop'"},
        {"route 198.18.1.1\n", "bad.txt:1: unknown line 'route'"},
    };
    for (const auto& c : cases) {
        try {
            pathtable::parsePath("bad", c.text);
            ADD_FAILURE() << c.text;
        } catch (const pathtable::PathError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}
