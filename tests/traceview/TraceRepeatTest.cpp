// A trace window in Repeat mode: each round on a session of its own, the rows
// of the last round replaced in place, loss and spread adding up over the
// rounds, the rate-limit reading in the Loss column and the tooltip, the
// optional columns from the header's menu, and Stop ending the repeating.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <functional>
#include <thread>

#include "TestEvents.h"
#include "tests/support/TraceWindowSetup.h"
#include "trace/RunSession.h"
#include "trace/TCPTraceThread.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/TraceOutput.h"
#include "traceview/TraceStatisticsColumns.h"

using namespace testEvents;
namespace columns = traceStatisticsColumns;

namespace {

const std::uint32_t kRouter1 = ip(198, 18, 1, 1);
const std::uint32_t kRouter2 = ip(198, 18, 2, 2);
const std::uint32_t kServer = ip(198, 18, 4, 100);

// Three hops: r1 answers in 2 or 4 ms by turns, r2 never answers (it limits
// its answers to nothing), the server answers its first probe.
class PathRunner : public TraceRunner {
public:
    explicit PathRunner(std::atomic<int>& rounds) : m_rounds(rounds) {}
    void run(TraceRequest&, ITraceOutput& out) override {
        const int round = m_rounds.fetch_add(1);
        const net::InetAddress server(kServer, 80);
        out.traceStarted(server, 0, 3, 0);
        out.hopStarted(1);
        out.hopReply(net::InetAddress(kRouter1, 0), round % 2 == 0 ? 2 : 4, 0);
        out.hopFinished(net::InetAddress(kRouter1, 0));
        out.hopStarted(2);
        out.probeTimedOut(0);
        out.hopFinished(net::InetAddress(0u, 0));
        out.hopStarted(3);
        out.destinationReply(server, 0, 6, true);
        out.traceFinished(server);
    }

private:
    std::atomic<int>& m_rounds;
};

struct RepeatWindow {
    std::atomic<int> rounds{0};
    std::atomic<int> sessions{0};
    std::unique_ptr<TraceOutput> window;

    RepeatWindow() {
        auto first = std::make_unique<RunSession>(TraceRequest{}, std::make_unique<PathRunner>(rounds));
        window = std::make_unique<TraceOutput>(std::move(first));
        TraceRequest request;
        request.referenceTimeMs = 250;
        window->SetRequest(request);
        window->SetBaselineRtt("25");
        window->SetRoundGap(20);
        window->SetRoundFactory([this] {
            ++sessions;
            return std::make_unique<RunSession>(TraceRequest{}, std::make_unique<PathRunner>(rounds));
        });
        window->StartTimer(tracewindow::kTimer);
    }
    CTraceResultListCtrl& list() const { return *window->GetList(); }
    QString cell(int row, int column) const { return list().GetItemText(row, column); }
};

bool waitFor(const std::function<bool()>& done, int limitMs = 20000) {
    for (int waited = 0; waited < limitMs && !done(); waited += 10) QTest::qWait(10);
    return done();
}

TEST(TraceRepeat, RoundsAddUpAndTheSilentRouterReadsAsRateLimiting) {
    RepeatWindow t;
    t.window->SetRepeat(true);
    ASSERT_TRUE(t.window->StartThread());
    ASSERT_TRUE(waitFor([&] { return t.window->GetRounds() >= 5 && !t.window->IsRunning(); }));
    t.window->SetRepeat(false);
    ASSERT_TRUE(waitFor([&] { return !t.window->IsRunning(); }));
    EXPECT_FALSE(t.window->IsNextRoundScheduled()) << "a round follows after Repeat is off";
    const int rounds = t.window->GetRounds();
    EXPECT_EQ(t.rounds.load(), rounds);
    EXPECT_EQ(t.sessions.load(), rounds - 1);  // every round after the first on a new session

    // One row per hop however many rounds ran, with the last round's texts.
    ASSERT_EQ(t.list().GetItemCount(), 3);
    EXPECT_EQ(t.cell(0, TraceOutput::ColAddress), "198.18.1.1");
    EXPECT_EQ(t.cell(1, TraceOutput::ColServer), "Request timed out.");
    EXPECT_EQ(t.cell(2, TraceOutput::ColServer), "Destination reached, port open.");

    const results::PathStatistics& path = t.window->GetStatistics();
    EXPECT_EQ(path.hop(0).sent(), rounds);
    EXPECT_EQ(path.hop(1).answered(), 0);
    EXPECT_EQ(t.cell(0, columns::ColLoss), "0%");
    EXPECT_EQ(t.cell(0, columns::ColBest), "2");
    EXPECT_EQ(t.cell(0, columns::ColWorst), "4");
    EXPECT_EQ(t.cell(0, columns::ColJitter), "2.00");
    // r2 loses everything while the server behind it loses nothing.
    EXPECT_EQ(t.cell(1, columns::ColLoss), "100% (rate limit)");
    EXPECT_TRUE(t.list().topLevelItem(1)->toolTip(0).contains("limits its ICMP answers"));
    EXPECT_EQ(t.cell(2, columns::ColLoss), "0%");
    EXPECT_TRUE(t.list().topLevelItem(2)->toolTip(TraceOutput::ColRtt).startsWith("Sent "));

    // Rerun starts the statistics afresh.
    QTest::mouseClick(t.window->GetStopRerunButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !t.window->IsRunning(); }));
    EXPECT_EQ(t.window->GetRounds(), 1);
    EXPECT_EQ(t.window->GetStatistics().hop(0).sent(), 1);
}

TEST(TraceRepeat, StopEndsTheRepeatingUntilTheNextRerun) {
    RepeatWindow t;
    t.window->SetRoundGap(60000);  // the next round waits: the stop lands in the gap
    t.window->SetRepeat(true);
    ASSERT_TRUE(t.window->StartThread());
    ASSERT_TRUE(waitFor([&] { return t.window->GetRounds() == 1 && !t.window->IsRunning(); }));
    EXPECT_EQ(t.window->GetStopRerunButton()->text(), "Rerun");
    // The view stops the trace when another one starts: no round follows.
    t.window->StopOrRerun(false);
    EXPECT_FALSE(t.window->IsNextRoundScheduled());
    EXPECT_EQ(t.window->GetRounds(), 1);
    t.window->SetRoundGap(20);

    // Rerun repeats again, with Repeat still on.
    QTest::mouseClick(t.window->GetStopRerunButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return t.rounds.load() >= 3; }));

    // The user's Stop while a round shows ends the repeating.
    ASSERT_TRUE(waitFor([&] { return t.window->IsRunning(); }));
    QTest::mouseClick(t.window->GetStopRerunButton(), Qt::LeftButton);
    EXPECT_FALSE(t.window->IsRunning());
    // Nothing is left that could start another round: no tick, no gap.
    EXPECT_FALSE(t.window->IsDrainScheduled());
    EXPECT_FALSE(t.window->IsNextRoundScheduled());
    // The scripted round was over before the press: it finishes, with no stopped row.
    EXPECT_EQ(t.window->GetStopRerunButton()->text(), "Rerun");
    EXPECT_EQ(t.list().GetItemCount(), 3);
}

// Round two of a repeating trace stops under way in its first hop, which
// localhost answered in round one.
struct PauseScript {
    std::atomic<int> rounds{0};
    std::atomic<bool> paused{false};
    std::atomic<bool> release{false};
    std::uint32_t firstAnswer = 0;  // who answers round two's first probe before the pause; 0: nobody
};

class PausingRunner : public TraceRunner {
public:
    explicit PausingRunner(PauseScript& script) : m_script(script) {}
    void run(TraceRequest&, ITraceOutput& out) override {
        const int round = m_script.rounds.fetch_add(1);
        const net::InetAddress server(kServer, 80);
        const net::InetAddress local(ip(127, 0, 0, 1), 0);  // its name comes from the hosts file
        out.traceStarted(server, 0, 2, 0);
        out.hopStarted(1);
        if (round != 1) {
            out.hopReply(local, 2, 0);
        } else {
            if (m_script.firstAnswer) out.hopReply(net::InetAddress(m_script.firstAnswer, 0), 4, 0);
            m_script.paused = true;
            for (int i = 0; i < 10000 && !m_script.release && !out.isStopRequested(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            out.hopReply(local, 4, 1);
        }
        out.hopFinished(local);
        out.hopStarted(2);
        out.destinationReply(server, 0, 6, true);
        out.traceFinished(server);
    }

private:
    PauseScript& m_script;
};

// Between rounds nothing blinks out: a hop under way keeps the last round's
// texts until its own replace them, and a new router replaces them at once.
TEST(TraceRepeat, AHopUnderWayKeepsTheLastRoundsTextsUntilItsOwnComeIn) {
    struct Case {
        const char* what;
        std::uint32_t firstAnswer;
        QString address, server, rtt;  // row one while round two waits
    };
    const Case cases[] = {
        {"no answer yet", 0, "127.0.0.1", "localhost", "2"},
        {"the same router again", ip(127, 0, 0, 1), "127.0.0.1", "localhost", "4"},
        {"another router", ip(127, 0, 0, 2), "127.0.0.2", "", "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PauseScript script;
        script.firstAnswer = c.firstAnswer;
        TraceOutput window(std::make_unique<RunSession>(TraceRequest{}, std::make_unique<PausingRunner>(script)));
        window.SetRoundGap(20);
        window.SetRoundFactory(
            [&script] { return std::make_unique<RunSession>(TraceRequest{}, std::make_unique<PausingRunner>(script)); });
        window.StartTimer(tracewindow::kTimer);
        window.SetRepeat(true);
        ASSERT_TRUE(window.StartThread());
        CTraceResultListCtrl& list = *window.GetList();
        const QString expectedModel = c.firstAnswer ? c.address : QString();
        // Round two's first hop is shown as far as it got.
        ASSERT_TRUE(waitFor([&] {
            const auto& rows = window.GetRows().rows();
            return script.paused && window.GetRounds() == 2 && rows.size() == 1 &&
                   QString::fromStdString(rows[0].address) == expectedModel;
        }));
        ASSERT_EQ(list.GetItemCount(), 2) << "the last round's rows stay";
        EXPECT_EQ(list.GetItemText(0, TraceOutput::ColAddress), c.address);
        EXPECT_EQ(list.GetItemText(0, TraceOutput::ColServer), c.server);
        EXPECT_EQ(list.GetItemText(0, TraceOutput::ColRtt), c.rtt);
        EXPECT_EQ(list.GetItemText(1, TraceOutput::ColServer), "Destination reached, port open.");
        window.SetRepeat(false);
        script.release = true;
        ASSERT_TRUE(waitFor([&] { return script.rounds.load() == 2 && !window.IsRunning(); }));
        EXPECT_EQ(list.GetItemText(0, TraceOutput::ColServer), "localhost");
    }
}

// Turning Repeat on shows what it adds up, without a trip to the header's menu.
TEST(TraceRepeat, RepeatShowsTheStatisticsColumns) {
    RepeatWindow t;
    for (int c = columns::ColLoss; c <= columns::ColJitter; ++c) ASSERT_TRUE(t.list().isColumnHidden(c));
    t.window->SetRepeat(true);
    for (int c = columns::ColLoss; c <= columns::ColJitter; ++c) EXPECT_FALSE(t.list().isColumnHidden(c)) << c;
    t.window->SetRepeat(false);
}

TEST(TraceRepeat, TheHeaderMenuShowsAndHidesTheStatisticsColumns) {
    RepeatWindow t;
    t.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.window.get()));
    CTraceResultListCtrl& list = t.list();
    const QPoint onHeader = list.header()->mapToGlobal(list.header()->rect().center());
    QContextMenuEvent event(QContextMenuEvent::Mouse, list.mapFromGlobal(onHeader), onHeader);
    QCoreApplication::sendEvent(&list, &event);
    QMenu* menu = list.GetActiveMenu();
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* a : menu->actions()) {
        items << a->text();
        EXPECT_TRUE(a->isCheckable());
        EXPECT_FALSE(a->isChecked());
    }
    EXPECT_EQ(items, QStringList({"Loss %", "Best", "Worst", "StDev", "Jitter"}));
    menu->actions().at(0)->trigger();
    menu->actions().at(4)->trigger();
    EXPECT_FALSE(list.isColumnHidden(columns::ColLoss));
    EXPECT_FALSE(list.isColumnHidden(columns::ColJitter));
    EXPECT_TRUE(list.isColumnHidden(columns::ColBest));
    menu->close();

    // Among the rows the list's own menu still comes up.
    const QPoint inRows = list.viewport()->mapToGlobal(list.viewport()->rect().center());
    QContextMenuEvent rowsEvent(QContextMenuEvent::Mouse, list.mapFromGlobal(inRows), inRows);
    QCoreApplication::sendEvent(&list, &rowsEvent);
    ASSERT_NE(list.GetActiveMenu(), nullptr);
    EXPECT_NE(list.GetActiveMenu()->actions().at(0)->text(), "Loss %");
    list.GetActiveMenu()->close();
}

}  // namespace
