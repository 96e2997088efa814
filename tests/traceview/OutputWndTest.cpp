// The trace pane's tab rules: traces side by side, the header, deletion, the
// empty pane and the clean-up at destruction.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPushButton>
#include <functional>
#include <QTabBar>
#include <QTest>

#include "TestEvents.h"
#include "tests/support/TraceWindowSetup.h"
#include "trace/GUITraceOutput.h"
#include "traceview/COutputWnd.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/DetachedTrace.h"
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

// Traces run side by side: whatever the user does to one tab, the other
// traces run on, with no "stopped" row.
TEST_F(Pane, NoTraceStopsAnother) {
    struct Case {
        const char* what;
        std::function<void(TraceOutput* shown)> act;
        bool shownRunsOn;  // the shown trace is still running afterwards (it was not the one acted on)
    };
    const Case cases[] = {
        {"starting another trace", [this](TraceOutput*) { start("third"); }, true},
        {"clicking the older tab", [this](TraceOutput*) { pane->GetTabCtrl()->tabBar()->setCurrentIndex(0); }, true},
        {"stopping the shown trace", [](TraceOutput* shown) { shown->StopOrRerun(true); }, false},
        {"deleting the shown trace", [](TraceOutput* shown) { shown->DeleteTrace(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceOutput* older = start("older");
        TraceOutput* shown = start("shown");
        ASSERT_TRUE(older->IsRunning());
        ASSERT_TRUE(shown->IsRunning());
        c.act(shown);
        QApplication::processEvents();
        EXPECT_TRUE(older->IsRunning());
        EXPECT_TRUE(older->IsTraceRunning());
        EXPECT_FALSE(stoppedByUser(older));
        EXPECT_EQ(older->GetStopRerunButton()->text(), "Stop");
        if (c.shownRunsOn) {
            EXPECT_TRUE(shown->IsRunning());
            EXPECT_FALSE(stoppedByUser(shown));
        }
        for (int i = 0; i < pane->GetTraceCount(); ++i) pane->GetTrace(i)->DeleteTrace();
        ASSERT_TRUE(waitFor([&] { return pane->GetTraceCount() == 0; }));
        workers.clear();
    }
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

TEST_F(Pane, DestroyingThePaneStopsEveryRunningTraceFirst) {
    QPointer<TraceOutput> w = start("web1");
    QPointer<TraceOutput> second = start("mail");
    for (StoppableThread* worker : workers) ASSERT_TRUE(worker->isRunning());
    pane.reset();
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(second.isNull());
    // The stop reached the worker, which ended in the grace time or soon after.
    EXPECT_TRUE(waitFor([] { return RetiredTraceRuns::Count() == 0; }));
    workers.clear();
}

// A tab dragged off the tab bar becomes a window of its own beside the list;
// closing it, docking it back, deleting its trace or the pane going all leave
// the trace as it was: running, in the same window, never stopped by the move.
TEST_F(Pane, ATabDraggedOutKeepsItsTraceRunningAndComesBack) {
    enum Back { Close, DockBack, DeleteTrace, PaneGoes };
    struct Case {
        const char* what;
        Back back;
    };
    const Case cases[] = {
        {"closing its window", Close},
        {"docking it back where the pane is", DockBack},
        {"deleting the trace while it is out", DeleteTrace},
        {"the pane going while it is out", PaneGoes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As the main frame holds it: the pane docked at the bottom under the list.
        pane.reset();
        QMainWindow frame;
        frame.setCentralWidget(new QWidget);
        frame.resize(1200, 800);
        pane = std::make_unique<COutputWnd>(&frame);
        frame.addDockWidget(Qt::BottomDockWidgetArea, pane.get());
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        workers.clear();
        TraceOutput* stays = start("stays");
        QPointer<TraceOutput> moved = start("moved");
        ASSERT_TRUE(moved->IsRunning());

        // Pressed on its tab, dragged along the bar (nothing), then up off it.
        QTabBar* bar = pane->GetTabCtrl()->tabBar();
        const QPoint on = bar->tabRect(1).center();
        QTest::mousePress(bar, Qt::LeftButton, {}, on);
        QTest::mouseMove(bar, bar->tabRect(0).center());
        ASSERT_EQ(pane->GetDetachedCount(), 0) << "along the bar is no drag out";
        QTest::mouseMove(bar, on - QPoint(0, 3 * bar->height()));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, on - QPoint(0, 3 * bar->height()));
        ASSERT_EQ(pane->GetDetachedCount(), 1);
        CDetachedTrace* out = pane->GetDetached(0);
        EXPECT_EQ(out->GetTrace(), moved.data());
        EXPECT_EQ(out->windowTitle(), "moved:80");
        EXPECT_EQ(frame.dockWidgetArea(out), Qt::RightDockWidgetArea) << "beside the list";
        EXPECT_TRUE(out->isVisible());
        EXPECT_EQ(pane->GetTraceCount(), 1);
        EXPECT_EQ(pane->GetTrace(0), stays);
        for (TraceOutput* w : {stays, moved.data()}) {
            EXPECT_TRUE(w->IsRunning());
            EXPECT_TRUE(w->IsTraceRunning());
            EXPECT_FALSE(stoppedByUser(w));
        }

        QPointer<CDetachedTrace> gone(out);
        switch (c.back) {
        case Close: out->close(); break;
        case DockBack: frame.addDockWidget(Qt::BottomDockWidgetArea, out); break;
        case DeleteTrace: moved->DeleteTrace(); break;
        case PaneGoes: pane.reset(); break;
        }
        ASSERT_TRUE(waitFor([&] { return gone.isNull(); }));
        if (c.back == PaneGoes) {
            EXPECT_TRUE(moved.isNull()) << "the pane owns a trace dragged out too";
            EXPECT_TRUE(waitFor([] { return RetiredTraceRuns::Count() == 0; }));
            workers.clear();
            continue;
        }
        EXPECT_EQ(pane->GetDetachedCount(), 0);
        if (c.back == DeleteTrace) {
            EXPECT_TRUE(moved.isNull());
            EXPECT_EQ(pane->GetTraceCount(), 1);
        } else {
            ASSERT_TRUE(moved);
            ASSERT_EQ(pane->GetTraceCount(), 2);
            EXPECT_EQ(pane->GetTrace(1), moved.data());
            EXPECT_EQ(pane->GetActiveTrace(), moved.data()) << "back as the shown tab";
            EXPECT_EQ(pane->GetTabCtrl()->tabText(1), "moved:80");
            EXPECT_TRUE(moved->IsRunning());
            EXPECT_TRUE(moved->IsTraceRunning());
            EXPECT_FALSE(stoppedByUser(moved));
        }
        EXPECT_TRUE(stays->IsTraceRunning());
        pane.reset();
        EXPECT_TRUE(waitFor([] { return RetiredTraceRuns::Count() == 0; }));
        workers.clear();
    }
    pane = std::make_unique<COutputWnd>();  // for TearDown
}

TEST(PaneSize, InitialHeightFollowsTheScreen) {
    struct Case {
        int screen, height;
    } cases[] = {{1024, 400}, {801, 400}, {800, 266}, {768, 256}, {600, 200}};
    for (const Case& c : cases) EXPECT_EQ(COutputWnd::InitialHeight(c.screen), c.height) << c.screen;
}

}  // namespace
