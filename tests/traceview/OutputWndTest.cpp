// The trace pane's tab rules: one trace running, the header, the suppressed
// tab changes, deletion, the empty pane and the clean-up at destruction.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "TestEvents.h"
#include "tests/support/TraceWindowSetup.h"
#include "trace/GUITraceOutput.h"
#include "traceview/COutputWnd.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/RetiredTraceRuns.h"
#include "traceview/TraceOutput.h"

using namespace testEvents;

namespace {

class Pane : public ::testing::Test {
protected:
    void SetUp() override {
        pane = std::make_unique<COutputWnd>();
        pane->resize(700, 400);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    }
    void TearDown() override {
        pane.reset();
        EXPECT_TRUE(waitFor([] { return RetiredTraceRuns::Count() == 0; }));
    }

    // What the view does for "Start TCP Trace Route".
    TraceOutput* start(const QString& name, bool run = true) {
        auto [queue, sink] = tracewindow::MakeRunParts();
        auto thread = std::make_unique<StoppableThread>(*sink);
        workers.push_back(thread.get());
        TraceOutput* w = pane->AddTrace(name, "198.18.2.10", "http", "80", std::move(sink), std::move(thread));
        if (!w) return nullptr;
        tracewindow::Connect(*w, std::move(queue), 250, "");
        if (run) w->StartThread();
        return w;
    }
    static bool stoppedByUser(TraceOutput* w) {
        CTraceResultListCtrl* list = w->GetList();
        return list->GetItemCount() > 0 &&
               list->GetItemText(list->GetItemCount() - 1, 2) == "*** Trace stopped by user ***";
    }

    std::unique_ptr<COutputWnd> pane;
    std::vector<StoppableThread*> workers;  // owned by their windows: valid only while those live
};

TEST_F(Pane, NewTraceGetsAnActiveTabAndTheHeaderPortBeforeService) {
    EXPECT_EQ(pane->GetActiveTrace(), nullptr);
    EXPECT_EQ(pane->windowTitle(), "TCP Trace Route Details");
    EXPECT_EQ(pane->GetTabCtrl()->tabPosition(), QTabWidget::South);
    auto queue = std::make_unique<quarn::Queue<GUITraceEvent>>();
    auto sink = std::make_unique<GUITraceOutput>(*queue);
    TraceOutput* w = pane->AddTrace("web1", "10.0.0.5", "ftp", "21", std::move(sink), nullptr);
    ASSERT_NE(w, nullptr);
    w->SetQueue(std::move(queue));
    EXPECT_EQ(w->GetHeaderText(), "Tracing route to web1 [10.0.0.5] on port 21 [ftp]");
    EXPECT_EQ(pane->GetActiveTrace(), w);
    EXPECT_EQ(pane->GetTabCtrl()->tabText(0), "web1:21") << "host and port tell traces to one host apart";
    TraceOutput* second = start("mail");
    EXPECT_EQ(pane->GetActiveTrace(), second);
    EXPECT_EQ(pane->GetTabCtrl()->currentIndex(), 1);
}

// An IPv6 host is put in brackets before the port, as it is typed; its header
// shows the address as it is.
TEST_F(Pane, Ipv6TraceTabKeepsTheAddressApartFromThePort) {
    auto queue = std::make_unique<quarn::Queue<GUITraceEvent>>();
    TraceOutput* w = pane->AddTrace("2001:db8:4::100", "2001:db8:4::100", "ctf", "84",
                                    std::make_unique<GUITraceOutput>(*queue), nullptr);
    ASSERT_NE(w, nullptr);
    w->SetQueue(std::move(queue));
    EXPECT_EQ(pane->GetTabCtrl()->tabText(0), "[2001:db8:4::100]:84");
    EXPECT_EQ(w->GetHeaderText(), "Tracing route to 2001:db8:4::100 [2001:db8:4::100] on port 84 [ctf]");
}

TEST_F(Pane, StartingATraceStopsTheRunningOne) {
    TraceOutput* first = start("web1");
    ASSERT_TRUE(first->IsRunning());
    TraceOutput* second = start("mail");
    EXPECT_FALSE(first->IsRunning());
    EXPECT_TRUE(stoppedByUser(first));
    EXPECT_EQ(first->GetStopRerunButton()->text(), "Rerun");
    EXPECT_TRUE(second->IsRunning());
}

TEST_F(Pane, UserSwitchingTabsStopsTheRunningTrace) {
    TraceOutput* first = start("web1");
    TraceOutput* second = start("mail");
    ASSERT_TRUE(waitFor([&] { return !first->IsTraceRunning(); }));
    ASSERT_TRUE(second->IsRunning());
    pane->GetTabCtrl()->tabBar()->setCurrentIndex(0);  // as a click on the older tab does
    EXPECT_FALSE(second->IsRunning());
    EXPECT_TRUE(stoppedByUser(second));
    EXPECT_EQ(pane->GetActiveTrace(), first);
}

TEST_F(Pane, TabChangesThePaneMakesItselfStopNothing) {
    TraceOutput* a = start("a", false);
    TraceOutput* b = start("b", false);
    // a runs while b is shown; deleting b makes a active without stopping it.
    ASSERT_TRUE(a->StartThread());
    ASSERT_TRUE(a->IsRunning());
    b->DeleteTrace();
    ASSERT_TRUE(waitFor([&] { return pane->GetTraceCount() == 1; }));
    EXPECT_EQ(pane->GetActiveTrace(), a);
    EXPECT_TRUE(a->IsRunning());
    // The mark lasts only for the pane's own change: the user's next switch stops a.
    TraceOutput* c = start("c", false);  // adding stops the running one by rule, not by the tab change
    EXPECT_FALSE(a->IsRunning());
    ASSERT_TRUE(c->StartThread());
    ASSERT_TRUE(c->IsRunning());
    pane->GetTabCtrl()->tabBar()->setCurrentIndex(0);
    EXPECT_FALSE(c->IsRunning());
}

TEST_F(Pane, DeleteRemovesOnlyTheAskingWindow) {
    TraceOutput* a = start("a", false);
    QPointer<TraceOutput> b = start("b");
    ASSERT_TRUE(b->IsRunning());
    QTest::mouseClick(b->GetDeleteButton(), Qt::LeftButton);
    EXPECT_FALSE(b->IsRunning());  // finished before it goes
    b->DeleteTrace();              // a second request from the same window
    ASSERT_TRUE(waitFor([&] { return b.isNull(); }));
    QApplication::processEvents();
    EXPECT_EQ(pane->GetTraceCount(), 1);
    EXPECT_EQ(pane->GetActiveTrace(), a);
    EXPECT_TRUE(b.isNull());
    // Command 32773 from the trace list's menu, handled by the shown window.
    EXPECT_TRUE(COutputWnd::IsCommandEnabled(32773));
    EXPECT_TRUE(a->OnCommand(32773));
    ASSERT_TRUE(waitFor([&] { return pane->GetTraceCount() == 0; }));
    EXPECT_EQ(pane->GetActiveTrace(), nullptr);
}

TEST_F(Pane, EmptyPaneShowsThePictureOnDarkBlue) {
    start("a", false)->DeleteTrace();
    ASSERT_TRUE(waitFor([&] { return pane->GetTraceCount() == 0; }));
    const QImage shot = pane->GetTabCtrl()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(3, 3), QColor(22, 68, 119));
    EXPECT_EQ(pane->GetTabCtrl()->BackgroundPicture().deviceIndependentSize().toSize(), QSize(1024, 505));
    int differing = 0;
    for (int y = 40; y < 140; y += 3)
        for (int x = 40; x < 300; x += 3) differing += shot.pixelColor(x, y) != QColor(22, 68, 119);
    EXPECT_GT(differing, 50);  // the picture is drawn over the fill
}

TEST_F(Pane, StopFirstRunningTraceStopsOnlyTheFirst) {
    TraceOutput* a = start("a", false);
    TraceOutput* b = start("b", false);
    ASSERT_TRUE(a->StartThread());
    ASSERT_TRUE(b->StartThread());
    pane->StopFirstRunningTrace();
    EXPECT_FALSE(a->IsRunning());
    EXPECT_TRUE(b->IsRunning());
    b->StopOrRerun(false);
}

TEST_F(Pane, DestroyingThePaneStopsTheRunningTraceFirst) {
    QPointer<TraceOutput> w = start("web1");
    StoppableThread* worker = workers.back();
    ASSERT_TRUE(worker->isRunning());
    pane.reset();
    EXPECT_TRUE(w.isNull());
    // The stop reached the worker, which ended in the grace time or soon after.
    EXPECT_TRUE(waitFor([] { return RetiredTraceRuns::Count() == 0; }));
    workers.clear();
}

TEST(PaneSize, InitialHeightFollowsTheScreen) {
    struct Case {
        int screen, height;
    } cases[] = {{1024, 400}, {801, 400}, {800, 266}, {768, 256}, {600, 200}};
    for (const Case& c : cases) EXPECT_EQ(COutputWnd::InitialHeight(c.screen), c.height) << c.screen;
}

}  // namespace
