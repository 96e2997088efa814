// A server row fed the report sequences of port tests: the texts of each cell
// after every event, as a window copies them.
#include <gtest/gtest.h>

#include <map>

#include "EventScript.h"
#include "results/ServerRow.h"

using namespace script;
using results::ServerCells;
using results::ServerEventRole;
using results::ServerRow;

namespace {

constexpr std::uint32_t kServer = lab(2, 10);

struct Step {
    GUITraceEvent event;
    std::string rtt;  // the time cell after the event
};

struct ResultCase {
    const char* name;
    std::uint32_t referenceMs;
    std::vector<Step> steps;  // after traceStarted and hopStarted(128)
    std::string status;
    std::string performance;
};
// Names the case in test listings.
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class ServerRowResults : public testing::TestWithParam<ResultCase> {};

TEST_P(ServerRowResults, CellsFollowTheEvents) {
    const ResultCase& c = GetParam();
    ServerRow row;
    row.apply(traceStarted(kServer, 80), c.referenceMs);
    row.apply(hopStarted(0), c.referenceMs);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        row.apply(c.steps[i].event, c.referenceMs);
        EXPECT_EQ(row.cells().rtt, c.steps[i].rtt) << "after event " << i;
    }
    row.apply(traceFinished(0, kServer), c.referenceMs);
    EXPECT_EQ(row.cells().status, c.status);
    EXPECT_EQ(row.cells().performance, c.performance);
    EXPECT_EQ(row.cells().address, "198.18.2.10");
    EXPECT_EQ(row.cells().port, "80");
}

INSTANTIATE_TEST_SUITE_P(
    PortTests, ServerRowResults,
    testing::Values(
        ResultCase{"RunningMeanOfThreeAnswers", 250,
                   {{open(0, 0, kServer, 10), "10"}, {open(0, 1, kServer, 20), "15"}, {open(0, 2, kServer, 30), "20"}},
                   "Open", "8"},
        // 29/100 is 0.28999… in binary floating point; the product is truncated.
        ResultCase{"DivisionBeforeProduct", 100,
                   {{open(0, 0, kServer, 29), "29"}, {open(0, 1, kServer, 29), "29"}, {open(0, 2, kServer, 29), "29"}},
                   "Open", "28"},
        ResultCase{"HalfTheReference", 250, {{open(0, 0, kServer, 125), "125"}}, "Open", "50"},
        ResultCase{"SlowerThanTheReference", 250, {{closed(0, 0, kServer, 300), "300"}}, "Closed", "120"},
        // A timed-out probe has no round-trip time: the mean is of the answers only.
        ResultCase{"TimeoutThenTwoAnswers", 250,
                   {{timedOut(0, 0), "*"}, {open(0, 1, kServer, 40), "40"}, {open(0, 2, kServer, 40), "40"}},
                   "Open", "16"},
        ResultCase{"AnswerTimeoutAnswer", 250,
                   {{open(0, 0, kServer, 10), "10"}, {timedOut(0, 1), "10"}, {open(0, 2, kServer, 30), "20"}},
                   "Open", "8"},
        // The port answered: a later lost probe leaves its verdict and time standing.
        ResultCase{"AnswerThenTimeout", 250, {{open(0, 0, kServer, 10), "10"}, {timedOut(0, 1), "10"}}, "Open", "4"},
        ResultCase{"SilentPort", 250,
                   {{timedOut(0, 0), "*"}, {timedOut(0, 1), "*"}, {timedOut(0, 2), "*"}, {hopFinished(0, 0, ""), "*"}},
                   "Timeout", ""},
        ResultCase{"RouterAnswersTheProbe", 250, {{reply(0, 0, lab(1, 1), 3), "*"}}, "Timeout", ""},
        ResultCase{"ClosedPort", 250,
                   {{closed(0, 0, kServer, 5), "5"}, {closed(0, 1, kServer, 6), "5"}, {closed(0, 2, kServer, 7), "6"}},
                   "Closed", "2"},
        ResultCase{"CaptureMissing", 250, {{message(0, "WinPCap not initialized"), ""}}, "Error", ""},
        ResultCase{"NoRouteAfterAnAnswer", 250, {{open(0, 0, kServer, 12), "12"}, {message(0, "NO ROUTE"), "12"}},
                   "Error", "4"},
        // A reference time of 0 gives no rating rather than a division by zero.
        ResultCase{"ZeroReferenceTime", 0, {{open(0, 0, kServer, 10), "10"}, {open(0, 1, kServer, 0), "5"}}, "Open",
                   ""}),
    [](const testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

// The verdict of mixed probe outcomes: the answers decide, the loss is counted.
TEST(ServerRowVerdict, AnswersDecideAndLossIsCounted) {
    struct Case {
        const char* name;
        std::vector<GUITraceEvent> probes;
        std::string status;
        std::string rtt;
        std::int64_t sent;
        std::int64_t answered;
    };
    const GUITraceEvent lost0 = timedOut(0, 0), lost1 = timedOut(0, 1), lost2 = timedOut(0, 2);
    const std::vector<Case> table = {
        {"OpenThenLost", {open(0, 0, kServer, 0), lost1, lost2}, "Open", "0", 3, 1},
        {"LostLostClosed", {lost0, lost1, closed(0, 2, kServer, 8)}, "Closed", "8", 3, 1},
        {"LostOpenLost", {lost0, open(0, 1, kServer, 6), lost2}, "Open", "6", 3, 1},
        {"RouterThenOpen", {reply(0, 0, lab(1, 1), 2), open(0, 1, kServer, 4), lost2}, "Open", "4", 3, 1},
        {"ClosedThenOpen", {closed(0, 0, kServer, 4), open(0, 1, kServer, 6)}, "Open", "5", 2, 2},
        {"AllLost", {lost0, lost1, lost2}, "Timeout", "*", 3, 0},
        {"RouterOnly", {reply(0, 0, lab(1, 1), 2), lost1}, "Timeout", "*", 2, 0},
    };
    for (const Case& c : table) {
        ServerRow row;
        row.apply(traceStarted(kServer, 80), 250);
        for (const GUITraceEvent& e : c.probes) row.apply(e, 250);
        row.apply(traceFinished(0, kServer), 250);
        EXPECT_EQ(row.cells().status, c.status) << c.name;
        EXPECT_EQ(row.cells().rtt, c.rtt) << c.name;
        EXPECT_EQ(row.statistics().sent(), c.sent) << c.name;
        EXPECT_EQ(row.statistics().answered(), c.answered) << c.name;
    }
}

// "Error" never stands alone: the row keeps why, for its tool tip, the status
// bar and the command line.
TEST(ServerRowReasons, AnErrorCarriesItsReason) {
    const std::string prohibited = "198.18.4.1: destination unreachable, communication administratively prohibited";
    const std::string capability = "tolvane-probe lacks cap_net_raw, so it cannot capture on eth0; give it ...";
    struct Case {
        const char* name;
        std::vector<GUITraceEvent> events;
        const char* status;
        std::string reason;
    };
    const Case cases[] = {
        {"prohibited", {traceStarted(kServer, 83), problem(0, "NO ROUTE", lab(4, 1), 3, 13, prohibited)}, "Error",
         prohibited},
        {"capture", {traceStarted(kServer, 80), problem(0, "WinPCap not initialized", 0, -1, -1, capability)}, "Error",
         capability},
        {"a message without a reason shows its own text", {traceStarted(kServer, 80), message(0, "NO ROUTE")},
         "Error", "NO ROUTE"},
        {"a new test clears the reason",
         {traceStarted(kServer, 83), problem(0, "NO ROUTE", lab(4, 1), 3, 13, prohibited), traceStarted(kServer, 80),
          open(0, 0, kServer, 5)},
         "Open", ""},
    };
    for (const Case& c : cases) {
        ServerRow row;
        for (const GUITraceEvent& e : c.events) row.apply(e, 250);
        EXPECT_EQ(row.cells().status, c.status) << c.name;
        EXPECT_EQ(row.cells().reason, c.reason) << c.name;
    }
    ServerRow unresolved(ServerCells{"", "https", "443", "Open", "12", "5", ""});
    unresolved.fail("Host not found: nosuch.lab");
    EXPECT_EQ(unresolved.cells().status, "Error");
    EXPECT_EQ(unresolved.cells().rtt, "");
    EXPECT_EQ(unresolved.cells().performance, "");
    EXPECT_EQ(unresolved.cells().reason, "Host not found: nosuch.lab");
    EXPECT_EQ(unresolved.cells().port, "443");  // the port it was meant for stays
    unresolved.clearResults();
    EXPECT_EQ(unresolved.cells().reason, "");
}

TEST(ServerRowRoles, EachKindTellsTheWindowWhatToDo) {
    const std::vector<std::pair<GUITraceEvent, ServerEventRole>> table = {
        {timedOut(0, 0), ServerEventRole::Result},
        {reply(0, 0, lab(1, 1), 1), ServerEventRole::Result},
        {open(0, 0, kServer, 1), ServerEventRole::Result},
        {closed(0, 0, kServer, 1), ServerEventRole::Result},
        {message(0, "NO ROUTE"), ServerEventRole::Result},
        {hopStarted(0), ServerEventRole::Ignored},
        {traceStarted(kServer, 80), ServerEventRole::Started},
        {hopFinished(0, 0, ""), ServerEventRole::CompletionCheck},
        {traceFinished(0, kServer), ServerEventRole::CompletionCheck},
        {make(9, 0), ServerEventRole::CompletionCheck},
        {make(-1, 0), ServerEventRole::CompletionCheck},
    };
    for (const auto& [event, role] : table) {
        ServerRow row;
        EXPECT_EQ(row.apply(event, 250), role) << "kind " << event.kind;
    }
}

TEST(ServerRowStart, StartSetsEndpointAndServiceAndClearsResults) {
    const std::map<std::string, std::string> catalogue = {{"47999", "tolvane-lab"}, {"80", "not-this-one"}};
    const results::CatalogueLookup lookup = [&](const std::string& port) -> std::optional<std::string> {
        auto it = catalogue.find(port);
        if (it == catalogue.end()) return std::nullopt;
        return it->second;
    };
    struct Case {
        std::uint16_t port;
        std::string service;
    };
    // The system's database wins over the catalogue, for any protocol (67 is udp only).
    for (const Case& c : {Case{80, "http"}, Case{67, "bootps"}, Case{47999, "tolvane-lab"}, Case{47998, ""}}) {
        ServerRow row(ServerCells{"old", "old", "old", "Open", "12", "5", ""}, lookup);
        EXPECT_EQ(row.apply(traceStarted(kServer, c.port), 250), ServerEventRole::Started);
        EXPECT_EQ(row.cells().address, "198.18.2.10");
        EXPECT_EQ(row.cells().port, std::to_string(c.port));
        EXPECT_EQ(row.cells().service, c.service) << c.port;
        EXPECT_EQ(row.cells().status, "");
        EXPECT_EQ(row.cells().rtt, "");
        EXPECT_EQ(row.cells().performance, "");
    }
}

TEST(ServerRowStart, ANewTestRestartsTheMean) {
    ServerRow row;
    for (const GUITraceEvent& e : {traceStarted(kServer, 80), open(0, 0, kServer, 100), traceStarted(kServer, 80),
                                   open(0, 0, kServer, 10)})
        row.apply(e, 250);
    EXPECT_EQ(row.cells().rtt, "10");
    EXPECT_EQ(row.meanMs(), 10);
}

TEST(ServerRowStart, ARunThatNeverStartsKeepsTheFormerCells) {
    // An unresolvable host ends the run before its first event.
    const ServerCells before{"198.18.2.10", "http", "80", "Open", "12", "4", ""};
    ServerRow row(before);
    EXPECT_EQ(row.cells().status, before.status);
    EXPECT_EQ(row.cells().rtt, before.rtt);
    row.clearResults();
    EXPECT_EQ(row.cells().address, before.address);
    EXPECT_EQ(row.cells().status, "");
    EXPECT_EQ(row.cells().rtt, "");
    EXPECT_EQ(row.cells().performance, "");
}

}  // namespace
