// Hop rows fed the report sequences of trace routes: every row's cells at the
// end, and the change each event reports to the window.
#include <gtest/gtest.h>

#include "EventScript.h"
#include "results/TraceRows.h"

using namespace script;
using results::HopCells;
using results::TraceChange;
using results::TraceChangeKind;
using results::TraceRows;

namespace results {
bool operator==(const HopCells& a, const HopCells& b) {
    return a.hop == b.hop && a.address == b.address && a.server == b.server && a.rtt == b.rtt &&
           a.performance == b.performance;
}
void PrintTo(const HopCells& c, std::ostream* os) {
    *os << "{'" << c.hop << "', '" << c.address << "', '" << c.server << "', '" << c.rtt << "', '" << c.performance
        << "'}";
}
}  // namespace results

namespace {

constexpr std::uint32_t kR1 = lab(0, 1);
constexpr std::uint32_t kR2 = lab(1, 1);
constexpr std::uint32_t kServer = lab(2, 10);

std::vector<GUITraceEvent> concat(std::initializer_list<std::vector<GUITraceEvent>> parts) {
    std::vector<GUITraceEvent> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// One hop that three probes of one router answer, named by the reverse lookup.
std::vector<GUITraceEvent> answeredHop(int hop, std::uint32_t router, std::vector<int> rtts, std::string name) {
    std::vector<GUITraceEvent> events{hopStarted(hop)};
    for (std::size_t k = 0; k < rtts.size(); ++k) events.push_back(reply(hop, int(k), router, rtts[k]));
    events.push_back(hopFinished(hop, router, std::move(name)));
    return events;
}

struct TraceCase {
    const char* name;
    std::string baseline;
    std::uint32_t referenceMs;
    std::vector<GUITraceEvent> events;
    std::vector<HopCells> rows;
    bool reached;
};
// Names the case in test listings.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class TraceRowsCases : public testing::TestWithParam<TraceCase> {};

TEST_P(TraceRowsCases, RowsShowTheHops) {
    const TraceCase& c = GetParam();
    TraceRows rows;
    rows.setReferenceTime(c.referenceMs);
    rows.setBaselineRtt(c.baseline);
    for (const GUITraceEvent& e : c.events) rows.apply(e);
    EXPECT_EQ(rows.rows(), c.rows);
    EXPECT_EQ(rows.destinationReached(), c.reached);
}

INSTANTIATE_TEST_SUITE_P(
    Traces, TraceRowsCases,
    testing::Values(
        TraceCase{"ThreeHopsToAnOpenPort", "", 250,
                  concat({{traceStarted(kServer, 80)},
                          answeredHop(0, kR1, {10, 20, 30}, "r1.lab"),
                          answeredHop(1, kR2, {5, 5, 6}, ""),  // no reverse entry: empty Server cell
                          {hopStarted(2), open(2, 0, kServer, 7), traceFinished(2, kServer)}}),
                  {{" 1 ", "198.18.0.1", "r1.lab", "20", "8"},
                   {" 2 ", "198.18.1.1", "", "5", "2"},
                   {" 3 ", "198.18.2.10", "Destination reached, port open.", "7", "2"}},
                  true},
        TraceCase{"ClosedPortAtTheSecondHop", "", 250,
                  concat({{traceStarted(kServer, 81)},
                          answeredHop(0, kR1, {1, 1, 1}, "r1.lab"),
                          {hopStarted(1), closed(1, 0, kServer, 2), traceFinished(1, kServer)}}),
                  {{" 1 ", "198.18.0.1", "r1.lab", "1", "0"}, {" 2 ", "198.18.2.10", "Destination reached, port closed.", "2", "0"}},
                  true},
        // A timed-out probe has no round-trip time: the mean is of the answers only.
        TraceCase{"FirstProbeTimesOut", "", 250,
                  {hopStarted(0), timedOut(0, 0), reply(0, 1, kR1, 40), reply(0, 2, kR1, 40),
                   hopFinished(0, kR1, "r1.lab")},
                  {{" 1 ", "198.18.0.1", "r1.lab", "40", "16"}},
                  false},
        TraceCase{"SilentHopThenTheNext", "", 250,
                  concat({{hopStarted(0), timedOut(0, 0), timedOut(0, 1), timedOut(0, 2), hopFinished(0, 0, "")},
                          answeredHop(1, kR2, {3}, "r2.lab")}),
                  {{" 1 ", "", "Request timed out.", "", ""}, {" 2 ", "198.18.1.1", "r2.lab", "3", "1"}},
                  false},
        TraceCase{"RouterChangesWithinTheHop", "", 250,
                  {hopStarted(0), reply(0, 0, kR1, 10), reply(0, 1, kR2, 20), reply(0, 2, kR1, 30),
                   hopFinished(0, kR1, "r1.lab")},
                  {{" 1 ", "**", "r1.lab", "20", "8"}},
                  false},
        TraceCase{"RouterChangesAfterATimeout", "", 250,
                  {hopStarted(0), timedOut(0, 0), reply(0, 1, kR1, 10), reply(0, 2, kR2, 20),
                   hopFinished(0, kR2, "r2.lab")},
                  {{" 1 ", "**", "r2.lab", "15", "6"}},
                  false},
        // The engine's text ("NO ROUTE") is not shown; the walk ends without hopFinished.
        TraceCase{"NoRoute", "", 250,
                  {traceStarted(kServer, 80), hopStarted(0), message(0, "NO ROUTE"), traceFinished(0, kServer)},
                  {{" 1 ", "", "NO ROUTE", "  *  ", ""}},
                  false},
        // The row of a message names why, and who said so.
        TraceCase{"AdministrativelyProhibited", "", 250,
                  {traceStarted(kServer, 80), hopStarted(0), reply(0, 0, kR1, 5), hopFinished(0, kR1, "r1.lab"),
                   hopStarted(1),
                   problem(1, "NO ROUTE", kR2, 3, 13,
                           "198.18.1.1: destination unreachable, communication administratively prohibited"),
                   traceFinished(1, kServer)},
                  {{" 1 ", "198.18.0.1", "r1.lab", "5", "2"},
                   {" 2 ", "198.18.1.1", "198.18.1.1: destination unreachable, communication administratively prohibited",
                    "  *  ", ""}},
                  false},
        TraceCase{"EventsForRowsThatDoNotExist", "", 250,
                  {hopStarted(0), reply(1, 0, kR1, 5), timedOut(5, 0), hopFinished(-1, kR1, "x"),
                   open(3, 0, kServer, 1)},
                  {{" 1 ", "", "", "", ""}},
                  false},
        TraceCase{"RatedAgainstTheBaseline", "25", 250,
                  concat({answeredHop(0, kR1, {35}, "a"), answeredHop(1, kR2, {30}, "b")}),
                  {{" 1 ", "198.18.0.1", "a", "35", "13"}, {" 2 ", "198.18.1.1", "b", "30", "12"}},
                  false},
        // "*" is what a failed port test leaves: the reference time is the baseline.
        TraceCase{"FailedPortTestBaseline", "*", 250, answeredHop(0, kR1, {35}, "a"),
                  {{" 1 ", "198.18.0.1", "a", "35", "14"}}, false},
        TraceCase{"ZeroReferenceTime", "25", 0, answeredHop(0, kR1, {35}, "a"), {{" 1 ", "198.18.0.1", "a", "35", ""}},
                  false},
        TraceCase{"TraceStartedClearsTheRows", "", 250,
                  concat({answeredHop(0, kR1, {35}, "a"), {traceStarted(kServer, 80)}, answeredHop(0, kR2, {10}, "b")}),
                  {{" 1 ", "198.18.1.1", "b", "10", "4"}}, false},
        TraceCase{"TenHopsNumberWithoutPadding", "", 250,
                  {hopStarted(0), hopStarted(1), hopStarted(2), hopStarted(3), hopStarted(4), hopStarted(5),
                   hopStarted(6), hopStarted(7), hopStarted(8), hopStarted(9)},
                  {{" 1 ", "", "", "", ""}, {" 2 ", "", "", "", ""}, {" 3 ", "", "", "", ""}, {" 4 ", "", "", "", ""},
                   {" 5 ", "", "", "", ""}, {" 6 ", "", "", "", ""}, {" 7 ", "", "", "", ""}, {" 8 ", "", "", "", ""},
                   {" 9 ", "", "", "", ""}, {"10 ", "", "", "", ""}},
                  false}),
    [](const testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

TEST(TraceRowsSteps, RunningMeanAndServerCellDuringAHop) {
    TraceRows rows;
    rows.setReferenceTime(250);
    rows.setBaselineRtt("");
    struct Step {
        GUITraceEvent event;
        TraceChange change;
        std::string rtt;
        std::string server;
    };
    const std::vector<Step> steps = {
        {traceStarted(kServer, 80), {TraceChangeKind::Cleared, -1}, "", ""},
        {hopStarted(0), {TraceChangeKind::RowAppended, 0}, "", ""},
        {reply(0, 0, kR1, 10), {TraceChangeKind::RowChanged, 0}, "10", ""},
        {reply(0, 1, kR1, 20), {TraceChangeKind::RowChanged, 0}, "15", ""},
        {timedOut(0, 2), {TraceChangeKind::RowChanged, 0}, "15", "Request timed out."},
        {hopFinished(0, kR1, "r1.lab"), {TraceChangeKind::RowChanged, 0}, "15", "r1.lab"},
        {hopStarted(1), {TraceChangeKind::RowAppended, 1}, "", ""},
        {open(1, 0, kServer, 3), {TraceChangeKind::DestinationReached, 1}, "3", "Destination reached, port open."},
        {traceFinished(1, kServer), {TraceChangeKind::None, -1}, "3", "Destination reached, port open."},
        {make(42, 1), {TraceChangeKind::None, -1}, "3", "Destination reached, port open."},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TraceChange change = rows.apply(steps[i].event);
        EXPECT_EQ(change.kind, steps[i].change.kind) << "step " << i;
        EXPECT_EQ(change.row, steps[i].change.row) << "step " << i;
        const int shown = steps[i].change.row >= 0 ? steps[i].change.row : int(rows.rows().size()) - 1;
        if (shown < 0) continue;
        EXPECT_EQ(rows.row(shown).rtt, steps[i].rtt) << "step " << i;
        EXPECT_EQ(rows.row(shown).server, steps[i].server) << "step " << i;
    }
    EXPECT_TRUE(rows.destinationReached());
    EXPECT_TRUE(rows.destinationOpen());
}

TEST(TraceRowsSteps, StopThenRerun) {
    TraceRows rows;
    rows.setReferenceTime(250);
    for (const GUITraceEvent& e : answeredHop(0, kR1, {10}, "r1.lab")) rows.apply(e);
    EXPECT_EQ(rows.appendStoppedRow(), 1);
    EXPECT_EQ(rows.row(1), (HopCells{"", "", "*** Trace stopped by user ***", "", ""}));
    rows.clear();
    EXPECT_TRUE(rows.rows().empty());
    EXPECT_FALSE(rows.destinationReached());
    EXPECT_EQ(rows.apply(hopStarted(0)).row, 0);
}

TEST(TraceRowsSteps, ARunThatEndedBeforeItsFirstReportShowsWhy) {
    struct Case {
        const char* name;
        std::vector<GUITraceEvent> events;  // what the run reported before it ended
        std::string reason;                 // the worker's reason, if any
        std::vector<HopCells> rows;
    };
    const std::string unresolved = "InetAddress::hostToAddr: Host not found";
    const std::vector<Case> cases = {
        {"nothing reported", {}, unresolved, {{"", "", unresolved, "", ""}}},
        {"nothing reported, no reason", {}, "", {}},
        {"a report came first", {traceStarted(kServer, 80)}, unresolved, {}},
        {"a hop came first", {traceStarted(kServer, 80), hopStarted(0)}, "tolvane-probe ended", {{" 1 ", "", "", "", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceRows rows;
        for (const GUITraceEvent& e : c.events) rows.apply(e);
        const int row = rows.appendEndedEarlyRow(c.reason);
        EXPECT_EQ(rows.rows(), c.rows);
        EXPECT_EQ(row, c.rows.empty() || !c.events.empty() ? -1 : 0);
        EXPECT_EQ(rows.appendEndedEarlyRow(c.reason), -1) << "one reason row at most";
    }
    // A rerun starts without reports again.
    TraceRows rows;
    rows.apply(traceStarted(kServer, 80));
    rows.clear();
    EXPECT_EQ(rows.appendEndedEarlyRow(unresolved), 0);
}

TEST(TraceRowsBaseline, FallsBackToTheReferenceTime) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"", "250"}, {"0", "250"}, {"*", "250"}, {"0abc", "250"}, {"  12", "  12"}, {"37", "37"}};
    for (const auto& [given, kept] : table) {
        TraceRows rows;
        rows.setReferenceTime(250);
        rows.setBaselineRtt(given);
        EXPECT_EQ(rows.baseline(), kept) << "'" << given << "'";
    }
}

}  // namespace

namespace {

GUITraceEvent at(GUITraceEvent e, const char* address) {
    e.address = net::InetAddress(address);
    return e;
}

}  // namespace

// IPv6 hops: the rows show the RFC 5952 text, and a hop whose probes two
// routers answered is marked as for IPv4.
TEST(TraceRowsIpv6, RowsShowIpv6AddressesAndChangingRouters) {
    TraceRows rows;
    rows.setReferenceTime(250);
    const std::vector<GUITraceEvent> events = {
        at(traceStarted(0, 80), "2001:db8:4::100"),
        hopStarted(0),
        at(reply(0, 0, 0, 1), "2001:db8:1::1"),
        at(reply(0, 1, 0, 1), "2001:db8:1::1"),
        at(hopFinished(0, 1, "r1"), "2001:db8:1::1"),
        hopStarted(1),
        at(reply(1, 0, 0, 2), "2001:db8:2::2"),
        at(reply(1, 1, 0, 2), "2001:db8:2::3"),
        at(hopFinished(1, 1, ""), "2001:db8:2::3"),
        hopStarted(2),
        at(open(2, 0, 0, 3), "2001:db8:4::100"),
        at(traceFinished(2, 0), "2001:db8:4::100"),
    };
    for (const GUITraceEvent& e : events) rows.apply(e);
    ASSERT_EQ(rows.rows().size(), 3u);
    EXPECT_EQ(rows.rows()[0].address, "2001:db8:1::1");
    EXPECT_EQ(rows.rows()[0].server, "r1");
    EXPECT_EQ(rows.rows()[1].address, "**");
    EXPECT_EQ(rows.rows()[2].address, "2001:db8:4::100");
    EXPECT_TRUE(rows.destinationReached());
}
