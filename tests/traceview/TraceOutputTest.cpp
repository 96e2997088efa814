// A trace window fed scripted event sequences: hop rows, changing routers,
// timed-out hops, engine messages, the destination, events for missing rows,
// stop and rerun, and the lifetime of what the trace runs on.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QLabel>
#include <QTest>
#include <functional>
#include <vector>

#include "TestEvents.h"
#include "net/SocketException.h"
#include "tests/support/TraceWindowSetup.h"
#include "trace/GUITraceOutput.h"
#include "trace/TCPTraceThread.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/RetiredTraceRuns.h"
#include "traceview/TraceStatisticsColumns.h"
#include "traceview/TraceOutput.h"

using namespace testEvents;

namespace {

const std::uint32_t kRouter1 = ip(198, 18, 0, 1);
const std::uint32_t kRouter1b = ip(198, 18, 0, 9);
const std::uint32_t kRouter2 = ip(198, 18, 1, 1);
const std::uint32_t kServer = ip(198, 18, 2, 10);
constexpr int kTimer = tracewindow::kTimer;

using Row = std::vector<QString>;  // Hop, IP Address, Server, RTT, Performance

// A window as the server list view sets one up: its own queue, sink and worker.
struct TraceWindow {
    StoppableThread* worker = nullptr;
    std::unique_ptr<TraceOutput> window;

    explicit TraceWindow(const QString& baseline = "25") {
        auto [queue, sink] = tracewindow::MakeRunParts();
        auto thread = std::make_unique<StoppableThread>(*sink);
        worker = thread.get();
        window = std::make_unique<TraceOutput>(std::move(sink), std::move(thread));
        tracewindow::Connect(*window, std::move(queue), 250, baseline);
    }
    // With the server list view's kind of worker, carrying out its request through `runner`.
    explicit TraceWindow(std::unique_ptr<TraceRunner> runner) {
        auto [queue, sink] = tracewindow::MakeRunParts();
        auto thread = std::make_unique<TCPTraceThread>(TraceRequest{}, *sink, std::move(runner));
        window = std::make_unique<TraceOutput>(std::move(sink), std::move(thread));
        tracewindow::Connect(*window, std::move(queue), 250, "25");
    }
    ~TraceWindow() {
        if (worker) worker->release();
    }
    void feed(const std::vector<GUITraceEvent>& events) { tracewindow::Feed(*window, events); }
    std::vector<Row> rows() const {
        std::vector<Row> out;
        CTraceResultListCtrl* list = window->GetList();
        for (int r = 0; r < list->GetItemCount(); ++r) {
            Row row;
            for (int c = 0; c < 5; ++c) row.push_back(list->GetItemText(r, c));
            out.push_back(row);
        }
        return out;
    }
    QString button() const { return window->GetStopRerunButton()->text(); }
};

struct SequenceCase {
    const char* name;
    std::vector<GUITraceEvent> events;
    std::vector<Row> rows;
    bool finished;  // the destination answered: the window went idle
};

TEST(TraceOutputEvents, SequencesBecomeHopRows) {
    const std::vector<SequenceCase> cases = {
        {"three hops, all answered, port open",
         {traceStarted(kServer), hopStarted(0), reply(0, kRouter1, 10, 0), reply(0, kRouter1, 20, 1),
          reply(0, kRouter1, 30, 2), hopFinished(0, kRouter1, "r1.lab"), hopStarted(1), reply(1, kRouter2, 5, 0),
          reply(1, kRouter2, 5, 1), reply(1, kRouter2, 5, 2), hopFinished(1, kRouter2, ""), hopStarted(2),
          open(2, kServer, 3, 0)},
         {{" 1 ", "198.18.0.1", "r1.lab", "20", "8"},
          {" 2 ", "198.18.1.1", "", "5", "2"},
          {" 3 ", "198.18.2.10", "Destination reached, port open.", "3", "1"}},
         true},
        {"port closed",
         {traceStarted(kServer), hopStarted(0), closed(0, kServer, 4, 0)},
         {{" 1 ", "198.18.2.10", "Destination reached, port closed.", "4", "1"}},
         true},
        {"two routers answer one hop: ** stays",
         {traceStarted(kServer), hopStarted(0), reply(0, kRouter1, 10, 0), reply(0, kRouter1b, 10, 1),
          reply(0, kRouter1, 10, 2), hopFinished(0, kRouter1, "r1.lab")},
         {{" 1 ", "**", "r1.lab", "10", "4"}},
         false},
        {"every probe of a hop times out",
         {traceStarted(kServer), hopStarted(0), timedOut(0, 0), timedOut(0, 1), timedOut(0, 2),
          hopFinished(0, 0, "")},
         {{" 1 ", "", "Request timed out.", "", ""}},
         false},
        {"a timed-out probe, then answers: the hop gets its name at the end",
         {traceStarted(kServer), hopStarted(0), timedOut(0, 0), reply(0, kRouter1, 40, 1),
          reply(0, kRouter1, 40, 2), hopFinished(0, kRouter1, "r1.lab")},
         {{" 1 ", "198.18.0.1", "r1.lab", "40", "16"}},
         false},
        {"an engine message shows a star in RTT and its text",
         {traceStarted(kServer), hopStarted(0), message(0, "NO ROUTE")},
         {{" 1 ", "", "NO ROUTE", "  *  ", ""}},
         false},
        {"events for rows that do not exist change nothing",
         {traceStarted(kServer), hopStarted(0), reply(3, kRouter1, 10, 0), timedOut(5, 0), hopFinished(4, kRouter2, "x"),
          open(7, kServer, 1, 0), traceFinished(0, kServer)},
         {{" 1 ", "", "", "", ""}},
         false},
        {"a new run clears the rows",
         {traceStarted(kServer), hopStarted(0), reply(0, kRouter1, 10, 0), traceStarted(kServer), hopStarted(0)},
         {{" 1 ", "", "", "", ""}},
         false},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TraceWindow t;
        t.feed(c.events);
        EXPECT_EQ(t.rows(), c.rows);
        EXPECT_EQ(t.window->IsRunning(), !c.finished);
        EXPECT_EQ(t.button(), c.finished ? "Rerun" : "Stop");
    }
}

TEST(TraceOutputEvents, TenHopsNumberWithTwoDigits) {
    TraceWindow t;
    std::vector<GUITraceEvent> events{traceStarted(kServer)};
    for (int h = 0; h < 10; ++h) events.push_back(hopStarted(h));
    t.feed(events);
    EXPECT_EQ(t.rows()[0][0], " 1 ");
    EXPECT_EQ(t.rows()[9][0], "10 ");
}

TEST(TraceOutputEvents, RunningMeanShowsAfterEachProbe) {
    TraceWindow t;
    t.feed({traceStarted(kServer), hopStarted(0)});
    std::vector<QString> seen;
    for (auto [rtt, probe] : {std::pair{10, 0}, {20, 1}, {30, 2}}) {
        t.feed({reply(0, kRouter1, rtt, probe)});
        seen.push_back(t.rows()[0][3]);
    }
    EXPECT_EQ(seen, (std::vector<QString>{"10", "15", "20"}));
}

// The cells keep whole milliseconds; a hop row's tooltip ends with the kernel's
// microsecond times of this round's answers and their mean, after the statistics.
TEST(TraceOutputEvents, RowTooltipTellsThePreciseRoundTrips) {
    const auto withUs = [](GUITraceEvent e, int us) {
        e.rttUs = us;
        return e;
    };
    TraceWindow t;
    t.feed({traceStarted(kServer), hopStarted(0), withUs(reply(0, kRouter1, 0, 0), 134),
            withUs(reply(0, kRouter1, 0, 1), 120), withUs(reply(0, kRouter1, 0, 2), 141), hopFinished(0, kRouter1, "r1"),
            hopStarted(1), timedOut(1, 0), withUs(reply(1, kRouter2, 20, 1), 20117), hopFinished(1, kRouter2, "r2"),
            // An answer timed in whole milliseconds only (no kernel time stamp).
            hopStarted(2), reply(2, kServer, 3, 0)});
    CTraceResultListCtrl* list = t.window->GetList();
    const struct {
        int row;
        QString rtt;
        QString lastLine;  // empty: no precise line, the statistics alone
    } rows[] = {
        {0, "0", "Round trips 0.134, 0.120, 0.141 ms; mean 0.132 ms"},
        {1, "20", "Round trip 20.117 ms"},
        {2, "3", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(t.rows()[r.row][3], r.rtt);
        const QString tip = list->GetItemToolTip(r.row, 3);
        EXPECT_TRUE(tip.startsWith(QStringLiteral("Sent "))) << tip.toStdString();
        if (r.lastLine.isEmpty()) EXPECT_FALSE(tip.contains(QStringLiteral("Round trip"))) << tip.toStdString();
        else EXPECT_EQ(tip.section(QLatin1Char('\n'), -1), r.lastLine) << tip.toStdString();
        EXPECT_EQ(list->GetItemToolTip(r.row, 0), tip) << "the whole row has the tooltip";
    }
    EXPECT_TRUE(list->GetItemToolTip(1, 3).contains(QStringLiteral("loss 50%")));

    // The next trace's hop starts afresh.
    t.feed({traceStarted(kServer), hopStarted(0), withUs(reply(0, kRouter1, 0, 0), 250)});
    EXPECT_EQ(list->GetItemToolTip(0, 3).section(QLatin1Char('\n'), -1), QStringLiteral("Round trip 0.250 ms"));
}

// A run that measured the ICMP limits: its budgets come before the hops, and
// each hop's Loss % cell and tooltip end with what its loss is.
TEST(TraceOutputEvents, MeasuredIcmpLimitsSayWhatEachHopsLossIs) {
    const auto budget = [](std::uint32_t ttl, std::uint32_t router, bool limited, std::uint32_t lost) {
        GUITraceEvent e;
        e.kind = EventKind::IcmpBudget;
        e.address = net::InetAddress(router, 0);
        e.probeIndex = static_cast<std::int32_t>(ttl);
        e.hopIndex = -1;
        e.budget.answered = true;
        e.budget.limited = limited;
        e.budget.rate = limited ? 10 : 1000;
        e.budget.burst = limited ? 6 : 60;
        e.budget.probes = limited ? 200 : 60;
        e.budget.answers = limited ? 40 : 60 - lost;
        e.budget.lossPercent = limited ? 0 : 100.0 * lost / 60;
        e.budget.destination = ttl == 3;
        return e;
    };
    TraceWindow t;
    t.feed({traceStarted(kServer), budget(1, kRouter1, false, 0), budget(2, kRouter2, true, 0),
            budget(3, kServer, false, 6), hopStarted(0), reply(0, kRouter1, 0, 0), hopFinished(0, kRouter1, "r1"),
            hopStarted(1), timedOut(1, 0), hopFinished(1, kRouter2, "r2"), hopStarted(2), reply(2, kServer, 3, 0)});
    CTraceResultListCtrl* list = t.window->GetList();
    const int loss = traceStatisticsColumns::ColLoss;
    EXPECT_EQ(list->GetItemText(0, loss), QStringLiteral("0%  clean"));
    EXPECT_EQ(list->GetItemText(1, loss), QStringLiteral("100%  ICMP-limited (about 10/s, burst 6)"));
    EXPECT_EQ(list->GetItemText(2, loss), QStringLiteral("0%  forwarding loss from here (10 %)"));
    EXPECT_EQ(list->GetItemToolTip(1, 3).section(QLatin1Char('\n'), -1),
              QStringLiteral("ICMP-limited (about 10/s, burst 6)"));
}

// A row that a message ended keeps its reason whole: in the "Server" cell's
// tooltip (the cell cuts a long one off) before the row's statistics, and in
// the Reason column that Copy adds. Other rows keep the statistics alone.
TEST(TraceOutputEvents, AMessagesReasonShowsWholeInTheTooltipAndInCopy) {
    const std::string reason = "destination unreachable (communication administratively prohibited) from 198.18.1.1";
    GUITraceEvent prohibited = message(1, "Destination unreachable");
    prohibited.address = net::InetAddress(kRouter2, 0);
    prohibited.reason = reason;
    TraceWindow t;
    t.feed({traceStarted(kServer), hopStarted(0), reply(0, kRouter1, 3, 0), hopFinished(0, kRouter1, "r1"),
            hopStarted(1), timedOut(1, 0), prohibited});
    CTraceResultListCtrl* list = t.window->GetList();
    const struct {
        int row;
        QString reason;
    } rows[] = {{0, ""}, {1, QString::fromStdString(reason)}};
    t.window->CopyRows();
    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0].section(QLatin1Char('\t'), -1), "Reason");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(t.window->GetReason(r.row), r.reason);
        const QString statistics = list->GetItemToolTip(r.row, TraceOutput::ColHop);
        EXPECT_TRUE(statistics.startsWith(QStringLiteral("Sent "))) << statistics.toStdString();
        const QString tip = list->GetItemToolTip(r.row, TraceOutput::ColServer);
        EXPECT_EQ(tip, r.reason.isEmpty() ? statistics : r.reason + "\n\n" + statistics);
        EXPECT_EQ(lines[r.row + 1].section(QLatin1Char('\t'), -1), r.reason);
    }
    EXPECT_EQ(t.rows()[1][TraceOutput::ColServer], QString::fromStdString(reason));
}

// A trace that looks for middleboxes shows the "Changed" column with what each
// hop was first to change, and a reset that came from before the server says
// so as its row's reason and tip; a plain trace keeps the column hidden.
TEST(TraceOutputEvents, MiddleboxMarksShowInTheChangedColumnAndTheReason) {
    const auto marked = [](GUITraceEvent e, int ttl, std::string changes = {}) {
        e.replyTtl = ttl;
        e.changes = std::move(changes);
        return e;
    };
    TraceWindow plain;
    plain.feed({traceStarted(kServer), hopStarted(0), reply(0, kRouter1, 3, 0), hopFinished(0, kRouter1, "r1")});
    EXPECT_TRUE(plain.window->GetList()->isColumnHidden(TraceOutput::ColChanged));

    TraceWindow t;
    t.feed({traceStarted(kServer), hopStarted(0), marked(reply(0, kRouter1, 3, 0), 64), hopFinished(0, kRouter1, "r1"),
            hopStarted(1), marked(reply(1, kRouter2, 3, 0), 63, "MSS 1460\u21921200"), hopFinished(1, kRouter2, "r2"),
            hopStarted(2), marked(closed(2, kServer, 4, 0), 63)});
    CTraceResultListCtrl* list = t.window->GetList();
    EXPECT_FALSE(list->isColumnHidden(TraceOutput::ColChanged));
    EXPECT_EQ(list->GetColumnTitle(TraceOutput::ColChanged), "Changed");
    EXPECT_EQ(list->GetItemText(0, TraceOutput::ColChanged), "");
    EXPECT_EQ(list->GetItemText(1, TraceOutput::ColChanged), QString::fromUtf8("MSS 1460\u21921200"));
    const QString said = QStringLiteral("reset from a device about 1 hop before the server");
    EXPECT_EQ(t.window->GetReason(2), said);
    EXPECT_TRUE(list->GetItemToolTip(2, TraceOutput::ColServer).startsWith(said));
}

TEST(TraceOutputEvents, FailedPortTestRatesAgainstTheReferenceTime) {
    TraceWindow t("*");
    t.feed({traceStarted(kServer), hopStarted(0), reply(0, kRouter1, 35, 0)});
    EXPECT_EQ(t.rows()[0][4], "14");  // 35 against 250 ms
}

TEST(TraceOutputEvents, DrainNeedsItsOwnTimerId) {
    TraceWindow t;
    t.window->GetQueue()->push(traceStarted(kServer));
    t.window->GetQueue()->push(hopStarted(0));
    t.window->DrainEvents(kTimer + 1);
    EXPECT_EQ(t.rows().size(), 0u);
}

// No timer drains the window: each report of the sink wakes it through the
// session's activity descriptor, and the report reaches its row.
TEST(TraceOutputEvents, EachReportWakesTheWindowAndReachesItsRow) {
    TraceWindow t;
    auto& sink = dynamic_cast<GUITraceOutput&>(*t.window->GetSink());
    sink.setNumericHops(true);  // no name lookups for the lab's addresses
    const net::InetAddress server(kServer, 0), router(kRouter1, 0);
    struct Case {
        const char* what;
        std::function<void()> report;
        int row, column;
        QString text;
    };
    const Case cases[] = {
        {"the first hop begins", [&] { sink.traceStarted(server, 0, 30, 0); sink.hopStarted(1); }, 0, TraceOutput::ColHop, " 1 "},
        {"a message names the hop's trouble", [&] { sink.hopMessage(router, "NO ROUTE"); }, 0, TraceOutput::ColServer, "NO ROUTE"},
        {"the next hop's router answers", [&] { sink.hopFinished(router); sink.hopStarted(2); sink.hopReply(router, 7, 0); },
         1, TraceOutput::ColAddress, "198.18.0.1"},
        {"the destination answers", [&] { sink.destinationReply(server, 1, 3, true); }, 1, TraceOutput::ColServer,
         "Destination reached, port open."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.report();
        EXPECT_TRUE(waitFor([&] { return t.window->GetList()->GetItemText(c.row, c.column) == c.text; }));
    }
    EXPECT_FALSE(t.window->IsRunning()) << "the destination's answer finishes the trace";
    EXPECT_FALSE(t.window->IsDrainScheduled()) << "a finished trace listens to nothing";
}

TEST(TraceOutputEvents, EventsQueuedAfterTheFinishWaitForTheNextDrain) {
    TraceWindow t;
    t.feed({traceStarted(kServer), hopStarted(0), open(0, kServer, 2, 0)});
    t.window->GetQueue()->push(traceFinished(0, kServer));
    EXPECT_FALSE(t.window->IsDrainScheduled()) << "a tick would still drain the finished trace's queue";
    EXPECT_FALSE(t.window->GetQueue()->empty());
}

TEST(TraceOutputRun, StopShowsWhatWasQueuedThenTheStopRow) {
    TraceWindow t;
    ASSERT_TRUE(t.window->StartThread());
    t.window->GetQueue()->push(traceStarted(kServer));
    t.window->GetQueue()->push(hopStarted(0));
    t.window->GetQueue()->push(reply(0, kRouter1, 12, 0));
    QTest::mouseClick(t.window->GetStopRerunButton(), Qt::LeftButton);
    const auto rows = t.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], "198.18.0.1");
    EXPECT_EQ(rows[1], (Row{"", "", "*** Trace stopped by user ***", "", ""}));
    EXPECT_EQ(t.button(), "Rerun");
    EXPECT_FALSE(t.window->IsRunning());
    EXPECT_TRUE(t.window->GetSink()->isStopRequested());
    ASSERT_TRUE(waitFor([&] { return !t.window->IsTraceRunning(); }));

    // Rerun clears the list and starts the same worker again with a clear stop flag.
    t.window->GetQueue()->push(traceFinished(0, kServer));  // the last run's tail
    QTest::mouseClick(t.window->GetStopRerunButton(), Qt::LeftButton);
    EXPECT_EQ(t.rows().size(), 0u);
    EXPECT_EQ(t.button(), "Stop");
    EXPECT_TRUE(t.window->IsRunning());
    EXPECT_FALSE(t.window->GetSink()->isStopRequested());
    EXPECT_TRUE(t.window->GetQueue()->empty());
    EXPECT_TRUE(waitFor([&] { return t.worker->runs.load() == 2; }));
    t.feed({traceStarted(kServer), hopStarted(0)});
    EXPECT_EQ(t.rows().size(), 1u);
    t.window->StopOrRerun(false);
}

TEST(TraceOutputRun, RerunWaitsForTheStoppedWorkerToEnd) {
    struct Case {
        const char* name;
        bool stopAgain;  // the pane stops the trace while the rerun waits
        int runs;
    } cases[] = {{"rerun starts once the worker ends", false, 2}, {"a stop calls the waiting rerun off", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceWindow t;
        t.worker->hold = true;
        ASSERT_TRUE(t.window->StartThread());
        t.window->StopOrRerun(true);  // stop
        EXPECT_TRUE(t.window->IsTraceRunning());
        t.window->StopOrRerun(true);  // rerun, while the worker still lingers
        EXPECT_TRUE(t.window->IsRerunPending());
        EXPECT_EQ(t.button(), "Rerun");
        EXPECT_TRUE(t.window->GetSink()->isStopRequested());  // not reset under a running worker
        if (c.stopAgain) t.window->StopOrRerun(false);
        t.worker->release();
        ASSERT_TRUE(waitFor([&] { return !t.window->IsRerunPending() && t.worker->runs.load() == c.runs; }));
        // Nothing is pending any more, so no later start can come.
        EXPECT_EQ(t.button(), c.runs == 2 ? "Stop" : "Rerun");
        t.window->StopOrRerun(false);
    }
}

TEST(TraceOutputRun, StopWithoutRerunDoesNothingWhenIdle) {
    TraceWindow t;
    t.feed({traceStarted(kServer), hopStarted(0), open(0, kServer, 2, 0)});
    t.window->StopOrRerun(false);
    EXPECT_EQ(t.rows().size(), 1u);
    EXPECT_EQ(t.worker->runs.load(), 0);
}

// A run that reports a fixed script through its sink and then ends (or fails)
// on its own, as a trace to a silent port or to an unknown name does.
class ScriptedRunner : public TraceRunner {
public:
    explicit ScriptedRunner(std::function<void(ITraceOutput&)> script) : m_script(std::move(script)) {}
    void run(TraceRequest&, ITraceOutput& output) override { m_script(output); }

private:
    std::function<void(ITraceOutput&)> m_script;
};

// Every hop silent up to the last TTL: no destination event ever comes.
void silentHops(ITraceOutput& out, int hops) {
    const net::InetAddress server(kServer, 80);
    out.traceStarted(server, 0, static_cast<std::uint32_t>(hops), 0);
    for (int h = 0; h < hops; ++h) {
        out.hopStarted(static_cast<std::uint32_t>(h + 1));
        out.probeTimedOut(0);
        out.hopFinished(net::InetAddress(0u, 0));
    }
    out.traceFinished(server);
}

TEST(TraceOutputRun, AWorkerThatEndsOnItsOwnFinishesItsTrace) {
    struct Case {
        const char* name;
        std::function<void(ITraceOutput&)> script;
        bool pressStop;  // the user presses Stop after the end, before any drain tick
        std::vector<Row> rows;
    };
    const Row silent1{" 1 ", "", "Request timed out.", "", ""};
    const Row silent2{" 2 ", "", "Request timed out.", "", ""};
    const Case cases[] = {
        {"every TTL used up", [](ITraceOutput& o) { silentHops(o, 2); }, false, {silent1, silent2}},
        {"every TTL used up, Stop pressed after the end", [](ITraceOutput& o) { silentHops(o, 2); }, true,
         {silent1, silent2}},
        {"the host does not resolve",
         [](ITraceOutput&) { throw net::SocketException("InetAddress::hostToAddr", 11001); }, false,
         {{"", "", "Host not found", "", ""}}},  // in words, without the engine's names
        {"the helper cannot run, Stop pressed after the end",
         [](ITraceOutput&) { throw TraceRunFailure("tolvane-probe could not be started (/x): No such file"); }, true,
         {{"", "", "tolvane-probe could not be started (/x): No such file", "", ""}}},
        {"a failure after the first report keeps the rows it made",
         [](ITraceOutput& o) {
             o.traceStarted(net::InetAddress(kServer, 80), 0, 4, 0);
             o.hopStarted(1);
             throw TraceRunFailure("tolvane-probe ended unexpectedly");
         },
         false, {{" 1 ", "", "", "", ""}}},
        {"no report and no reason", [](ITraceOutput&) {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceWindow t(std::make_unique<ScriptedRunner>(c.script));
        ASSERT_TRUE(t.window->StartThread());

        for (int i = 0; i < 2; ++i) {  // the run, then its rerun
            SCOPED_TRACE(i == 0 ? "run" : "rerun");
            if (c.pressStop) {
                // No events are processed while waiting, so no drain tick comes first.
                for (int ms = 0; ms < 3000 && t.window->IsTraceRunning(); ++ms)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_FALSE(t.window->IsTraceRunning());
                QTest::mouseClick(t.window->GetStopRerunButton(), Qt::LeftButton);
            }
            ASSERT_TRUE(waitFor([&] { return !t.window->IsRunning(); }));
            EXPECT_EQ(t.rows(), c.rows);
            EXPECT_EQ(t.button(), "Rerun");
            if (i == 0) {
                EXPECT_FALSE(t.window->IsDrainScheduled());
                t.window->DrainEvents(kTimer);  // a late tick adds nothing
                EXPECT_EQ(t.rows(), c.rows);
                // The button now reruns the trace instead of stopping a finished one.
                QTest::mouseClick(t.window->GetStopRerunButton(), Qt::LeftButton);
                EXPECT_EQ(t.button(), "Stop");
            }
        }
    }
}

TEST(TraceOutputRun, AWorkerThatStillRunsKeepsItsTraceRunning) {
    TraceWindow t;
    ASSERT_TRUE(t.window->StartThread());
    t.window->GetSink()->traceStarted(net::InetAddress(kServer, 0), 0, 30, 0);
    t.window->GetSink()->hopStarted(1);
    ASSERT_TRUE(waitFor([&] { return t.rows().size() == 1; }));
    t.window->DrainEvents(kTimer);  // a drain with nothing queued
    EXPECT_TRUE(t.window->IsRunning());
    EXPECT_TRUE(t.window->IsDrainScheduled());
    EXPECT_EQ(t.button(), "Stop");
    t.window->StopOrRerun(false);
}

TEST(TraceOutputLifetime, WindowOutlivesItsStarterAndRetiresARunningWorker) {
    auto t = std::make_unique<TraceWindow>();
    // The starter kept nothing: everything lives in the window.
    t->worker->hold = true;
    ASSERT_TRUE(t->window->StartThread());
    StoppableThread* worker = t->worker;
    t->worker = nullptr;
    t->window.reset();  // the pane deletes the window while the worker still runs
    EXPECT_EQ(RetiredTraceRuns::Count(), 1);
    worker->release();
    EXPECT_TRUE(waitFor([] { return RetiredTraceRuns::Count() == 0; }));
}

TEST(TraceOutputLayout, ResizingKeepsTheListOriginAndTheButtonsEdge) {
    TraceWindow t;
    TraceOutput& w = *t.window;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QPoint listOrigin = w.GetList()->pos();
    const QPoint headerOrigin = w.GetHeaderLabel()->pos();
    const QPoint stopAt = w.GetStopRerunButton()->pos();
    const int deleteY = w.GetDeleteButton()->y();
    w.resize(300, 200);
    EXPECT_EQ(w.GetList()->geometry(), QRect(listOrigin, QSize(280, 140)));
    EXPECT_EQ(w.GetDeleteButton()->geometry().right(), w.GetList()->geometry().right());
    EXPECT_EQ(w.GetDeleteButton()->y(), deleteY);
    EXPECT_EQ(w.GetHeaderLabel()->pos(), headerOrigin);
    // Repeat stands between the header and Delete.
    EXPECT_EQ(w.GetRepeatBox()->geometry().right() + 7, w.GetDeleteButton()->x());
    EXPECT_EQ(w.GetRepeatBox()->y(), deleteY);
    EXPECT_EQ(w.GetHeaderLabel()->width(), w.GetRepeatBox()->x() - headerOrigin.x() - 10);
    EXPECT_EQ(w.GetStopRerunButton()->pos(), stopAt);
}

TEST(TraceOutputLayout, ColumnsAndHeader) {
    TraceWindow t;
    CTraceResultListCtrl* list = t.window->GetList();
    QStringList titles;
    QStringList shown;
    for (int c = 0; c < list->columnCount(); ++c) {
        titles << list->GetColumnTitle(c);
        if (!list->isColumnHidden(c)) shown << list->GetColumnTitle(c);
    }
    // The statistics columns are there, hidden until the header's menu shows them.
    EXPECT_EQ(shown, QStringList({"Hop", "IP Address", "Server", "Round trip time ( ms )", "Performance"}));
    EXPECT_EQ(titles.mid(5), QStringList({"Loss %", "Best", "Worst", "StDev", "Jitter", "Changed"}));
    EXPECT_FALSE(t.window->IsRepeating());
    EXPECT_EQ(list->GetBarColumn(), TraceOutput::ColPerformance);
    EXPECT_FALSE(list->IsSelectable());
    EXPECT_EQ(list->GetContextMenuId(), 119u);
    EXPECT_EQ(t.window->GetHeaderLabel()->text(), "Static");
}

}  // namespace
