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
