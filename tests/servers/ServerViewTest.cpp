// The server list view and its port-test runner with real widgets (offscreen)
// and the real engine in this process, answering from a scripted packet
// interface (see ViewTestHost.h for which address answers what).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMdiArea>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <functional>
#include <memory>

#include "servers/CTolvaneDoc.h"
#include "servers/view/AddServerDlg.h"
#include "servers/view/CTolvaneView.h"
#include "servers/view/ServerListEdits.h"
#include "servers/view/ServerListExport.h"
#include "settings/TraceSettings.h"
#include "shell/Resource.h"
#include "tests/servers/QtTestApp.h"
#include "tests/servers/ViewTestHost.h"
#include "tests/support/DialogAnswers.h"
#include "traceview/ContextMenus.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/RetiredTraceRuns.h"
#include "traceview/TraceOutput.h"

namespace {

using Col = CTolvaneView::Column;

struct Row {
    const char* name;
    const char* port;
    bool checked = true;
};

class ServerViewTest : public ::testing::Test {
protected:
    void Open(std::vector<Row> rows) {
        for (const Row& r : rows)
            doc.MutableServices().emplace_back(r.checked, QString::fromUtf8(r.name), QString(), QString(),
                                               QString::fromUtf8(r.port));
        view = std::make_unique<CTolvaneView>(doc, host);
        view->OnInitialUpdate();
        view->resize(900, 400);
        view->show();
    }
    CTraceResultListCtrl* list() { return view->GetList(); }
    QString cell(int row, int col) { return list()->GetItemText(row, col); }
    QString button() { return view->GetRerunButton()->text(); }
    bool WorkerEnded() { return !view->GetPortTest() || !view->GetPortTest()->isRunning(); }
    bool Idle() { return !view->IsTestBusy() && WorkerEnded(); }
    // Until the runner is idle and everything queued is shown.
    bool Finish(int timeoutMs = 10000) {
        return waitFor([&] { return !view->IsTestBusy(); }, timeoutMs) &&
               (view->OnTimer(CTolvaneView::kDrainTimer), true);
    }
    void Select(int row) { list()->SelectRow(row); }
    // A right click on a row, as the list's context menu records it.
    void RightClick(int row) {
        const QRect r = list()->GetCellRect(row, 0);
        QContextMenuEvent e(QContextMenuEvent::Mouse, r.center(), list()->viewport()->mapToGlobal(r.center()));
        QApplication::sendEvent(list()->viewport(), &e);
        if (QMenu* m = list()->GetActiveMenu()) m->close();
    }
    bool Enabled(int id) {
        CCmdUI ui;
        EXPECT_TRUE(view->OnUpdateCommand(id, ui)) << id;
        return ui.enabled;
    }

    ViewTestHost host;
    CTolvaneDoc doc;
    std::unique_ptr<CTolvaneView> view;
};

TEST_F(ServerViewTest, InitialUpdateShowsTheDocumentsRows) {
    Open({{"198.18.5.1", "80", true}, {"198.18.5.2", "25", false}});
    ASSERT_EQ(list()->GetItemCount(), 2);
    EXPECT_TRUE(list()->GetCheck(0));
    EXPECT_FALSE(list()->GetCheck(1));
    EXPECT_EQ(cell(1, Col::ColPort), QStringLiteral("25"));
    for (int c = Col::ColStatus; c <= Col::ColPerformance; ++c) EXPECT_TRUE(cell(0, c).isEmpty());
    const QStringList headings = {"Name", "IP Address", "Service", "Port", "Status", "Round trip time ( ms )", "Performance"};
    for (int c = 0; c < headings.size(); ++c) EXPECT_EQ(list()->GetColumnTitle(c), headings[c]);
    EXPECT_EQ(list()->GetBarColumn(), 6);
    EXPECT_EQ(list()->GetContextMenuId(), 182u);
    EXPECT_EQ(button(), QStringLiteral("Rerun All Tests"));

    // Resizing keeps the list's corner and makes it 20 narrower and 60 shorter.
    const QPoint corner = list()->pos();
    view->resize(700, 500);
    EXPECT_EQ(list()->pos(), corner);
    EXPECT_EQ(list()->size(), QSize(680, 440));
}

TEST_F(ServerViewTest, CommandEnablingTable) {
    enum State { Empty, NoSelection, Selected, ContextAndSelected, Walking, Tracing };
    const int ids[] = {ids::kRunPortTest, ids::kRerunPortOpen, ids::kAddNewServer, ids::kAddServer, ids::kEdit,
                       ids::kEditServer, ids::kDelete, ids::kDeleteServer, ids::kRerunAllTests, ids::kStartTraceRoute,
                       ids::kTraceStop, ids::kTraceDelete, ids::kKeepSortedOrder};
    struct Case {
        State state;
        std::vector<bool> enabled;  // in the order of ids
    };
    //                        run    rerun1 addN   add    edit   editS  del    delS   rerunA trace  stop  delT  keep
    const Case cases[] = {
        {Empty,              {false, false, true,  true,  false, false, false, false, false, false, true, true, false}},
        {NoSelection,        {false, false, true,  true,  false, false, false, false, true,  false, true, true, false}},
        {Selected,           {false, true,  true,  true,  false, true,  false, true,  true,  true,  true, true, false}},
        {ContextAndSelected, {true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true, true, false}},
        {Walking,            {true,  false, false, false, false, false, false, false, true,  true,  true, true, false}},
        // A trace runs beside adding, port tests, the walk and other traces.
        {Tracing,            {true,  true,  true,  true,  false, false, false, false, true,  true,  true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        view.reset();
        doc.MutableServices().clear();
        if (c.state == Empty) Open({});
        else Open({{"198.18.5.3", "80"}, {"198.18.5.3", "81"}});
        if (c.state >= Selected) Select(0);
        if (c.state >= ContextAndSelected) RightClick(0);
        if (c.state == Walking) {
            view->RerunAllTests();
            Select(0);
        }
        if (c.state == Tracing) {
            view->OnStartTraceRoute();
            ASSERT_TRUE(view->IsTraceRunning());
            Select(0);
        }
        for (std::size_t i = 0; i < std::size(ids); ++i) EXPECT_EQ(Enabled(ids[i]), c.enabled[i]) << "command " << ids[i];
        EXPECT_EQ(view->GetRerunButton()->isEnabled(), c.enabled[8]);
        if (c.state == Walking) {
            view->StopPortTests(false);
            view->OnTimer(CTolvaneView::kWalkTimer);
        }
    }
}

TEST_F(ServerViewTest, WalkTestsTheCheckedRowsInOrder) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    Open({{"198.18.5.1", "80"}, {"198.18.5.1", "8080", false}, {"198.18.5.2", "25"}});
    view->RerunAllTests();
    EXPECT_EQ(button(), QStringLiteral("Stop"));
    EXPECT_EQ(view->GetProgressTotal(), 6);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(cell(0, Col::ColStatus), QStringLiteral("Open"));
    EXPECT_EQ(cell(0, Col::ColAddress), QStringLiteral("198.18.5.1"));
    EXPECT_EQ(cell(0, Col::ColService), QStringLiteral("http"));
    EXPECT_EQ(cell(2, Col::ColStatus), QStringLiteral("Closed"));
    EXPECT_EQ(cell(2, Col::ColRtt), QStringLiteral("4"));
    for (int c = Col::ColAddress; c <= Col::ColPerformance; ++c) {
        if (c != Col::ColPort) {
            EXPECT_TRUE(cell(1, c).isEmpty()) << "unchecked row, column " << c;
        }
    }
    EXPECT_EQ(host.positions, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(host.progressShown);
    EXPECT_EQ(button(), QStringLiteral("Rerun All Tests"));
    EXPECT_EQ(host.message, QStringLiteral("Ready"));
    EXPECT_FALSE(doc.IsModified()) << "test results do not modify the document";
}

TEST_F(ServerViewTest, WalkWithNoCheckedRowEndsAtItsFirstStep) {
    Open({{"198.18.5.1", "80", false}});
    view->RerunAllTests();
    view->OnTimer(CTolvaneView::kWalkTimer);
    EXPECT_FALSE(view->IsSequenceRunning());
    EXPECT_FALSE(host.progressShown);
    EXPECT_EQ(button(), QStringLiteral("Rerun All Tests"));
    EXPECT_EQ(host.runs, 0);
}

TEST_F(ServerViewTest, StopDuringAWalkEndsItAtTheNextStep) {
    // Silent servers keep each test running for three real seconds.
    Open({{"198.18.5.3", "80"}, {"198.18.5.3", "81"}, {"198.18.5.3", "82"}});
    view->RerunAllTests();
    ASSERT_TRUE(waitFor([&] { return cell(0, Col::ColAddress) == QStringLiteral("198.18.5.3") || (view->OnTimer(100), false); }));
    view->GetRerunButton()->click();
    EXPECT_EQ(view->GetPortTest(), nullptr) << "the stop does not wait: the worker winds down retired";
    EXPECT_EQ(host.message, QStringLiteral("Tests stopped"));
    EXPECT_EQ(button(), QStringLiteral("Rerun All Tests"));
    EXPECT_FALSE(host.progressShown);
    EXPECT_TRUE(view->IsSequenceRunning());
    view->OnTimer(CTolvaneView::kWalkTimer);
    EXPECT_FALSE(view->IsSequenceRunning());
    EXPECT_EQ(host.message, QStringLiteral("Ready"));
    EXPECT_EQ(host.runs, 1);
    EXPECT_TRUE(cell(1, Col::ColAddress).isEmpty());
    EXPECT_TRUE(waitFor([] { return RetiredTraceRuns::Collect() == 0; })) << "the stopped worker ends by itself";

    // Pressed again, the button starts a new walk from the first checked row.
    view->GetRerunButton()->click();
    EXPECT_TRUE(view->IsSequenceRunning());
    EXPECT_EQ(view->GetCurrentItem(), 0);
    EXPECT_EQ(host.runs, 2);
    view->StopPortTests(false);
}

TEST_F(ServerViewTest, NewTestReplacesARunningOneAndLateEventsStayWithTheirRow) {
    Open({{"198.18.5.3", "80"}, {"198.18.5.1", "80"}, {"198.18.5.2", "25"}});
    Select(0);
    view->OnRunPortTest();
    ASSERT_TRUE(view->GetPortTest()->isRunning());
    Select(1);
    view->OnRunPortTest();  // stops the silent test and discards what it left
    ASSERT_TRUE(Finish());
    EXPECT_EQ(cell(1, Col::ColStatus), QStringLiteral("Open"));
    EXPECT_EQ(cell(1, Col::ColRtt).toInt() > 0, true);
    EXPECT_TRUE(cell(0, Col::ColStatus).isEmpty()) << "the stopped test's events were discarded";
    EXPECT_FALSE(host.progressShown) << "the second test completed its own three steps";

    // A test that ended while its view was not the active one keeps its events
    // queued; a new test on another row first finishes the old row with them.
    host.active = false;
    Select(2);
    view->OnRunPortTest();
    ASSERT_TRUE(waitFor([&] { return WorkerEnded(); }));
    host.active = true;
    Select(1);
    view->OnRunPortTest();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(cell(2, Col::ColStatus), QStringLiteral("Closed"));
    EXPECT_EQ(cell(2, Col::ColAddress), QStringLiteral("198.18.5.2"));
    EXPECT_EQ(cell(1, Col::ColStatus), QStringLiteral("Open"));
    EXPECT_EQ(cell(1, Col::ColPort), QStringLiteral("80"));
}

TEST_F(ServerViewTest, TimeAndPerformanceCellsFollowEachAnswer) {
    struct Case {
        std::vector<std::uint32_t> rtts;  // 0: the probe times out
        std::uint32_t reference;
        std::vector<QString> rttCells;    // column 5 each time it changes
        QString performance;
    };
    // Column 5 as it changes, answer by answer.
    const Case cases[] = {
        {{10, 20, 30}, 250, {"10", "15", "20"}, "8"},
        {{29, 29, 29}, 100, {"29"}, "28"},
        {{0, 40, 40}, 250, {"*", "40"}, "16"},  // a timed-out probe has no time to average
        {{125, 125, 125}, 250, {"125"}, "50"},
        {{300, 300, 300}, 250, {"300"}, "120"},
        {{50, 50, 50}, 0, {"50"}, ""},  // no reference time: no rating
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.performance.toStdString());
        enginetest::ManualClock clock;
        host.clock = &clock;
        host.rtts = c.rtts;
        host.Settings().referenceTimeMs = c.reference;
        view.reset();
        doc.MutableServices().clear();
        Open({{"198.18.5.1", "80"}});
        std::vector<QString> seen;
        QObject::connect(list(), &QTreeWidget::itemChanged, [&](QTreeWidgetItem* item, int column) {
            if (column == Col::ColRtt && !item->text(Col::ColRtt).isEmpty()) seen.push_back(item->text(Col::ColRtt));
        });
        Select(0);
        view->OnRunPortTest();
        ASSERT_TRUE(waitFor([&] { return WorkerEnded(); }));
        view->OnTimer(CTolvaneView::kDrainTimer);
        EXPECT_EQ(cell(0, Col::ColRtt), c.rttCells.back());
        EXPECT_EQ(cell(0, Col::ColPerformance), c.performance);
        EXPECT_EQ(cell(0, Col::ColStatus), QStringLiteral("Open"));
        EXPECT_EQ(seen, c.rttCells);
        host.clock = nullptr;
    }
}

// The cells keep whole milliseconds; the row's tooltips add the kernel's µs
// times of the test's probes and their mean.
TEST_F(ServerViewTest, TooltipsTellThePreciseRoundTrips) {
    host.kernelRttsUs = {134, 1120, 98};
    Open({{"198.18.5.1", "80"}});
    Select(0);
    view->OnRunPortTest();
    ASSERT_TRUE(waitFor([&] { return WorkerEnded(); }));
    view->OnTimer(CTolvaneView::kDrainTimer);
    EXPECT_EQ(cell(0, Col::ColStatus), QStringLiteral("Open"));
    EXPECT_EQ(cell(0, Col::ColRtt), QStringLiteral("0"));
    const QString precise = QStringLiteral("Round trips 0.134, 1.120, 0.098 ms; mean 0.451 ms");
    EXPECT_EQ(list()->GetItemToolTip(0, Col::ColRtt), precise);
    const QString status = list()->GetItemToolTip(0, Col::ColStatus);
    EXPECT_TRUE(status.startsWith(QStringLiteral("Sent 3"))) << status.toStdString();
    EXPECT_TRUE(status.endsWith(QStringLiteral("\n") + precise)) << status.toStdString();
}

TEST_F(ServerViewTest, ServiceColumnAsksTheSystemThenTheCatalogue) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    Open({{"198.18.5.1", "80"}, {"198.18.5.1", "4711"}, {"198.18.5.1", "4999"}});
    view->RerunAllTests();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(cell(0, Col::ColService), QStringLiteral("http"));
    EXPECT_EQ(cell(1, Col::ColService), QStringLiteral("lab-svc"));
    EXPECT_EQ(cell(2, Col::ColService), QString());
}

TEST_F(ServerViewTest, ATestThatEndsShortOfThreeResultsCompletes) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    struct Case {
        const char* name;
        const char* server;
        QStringList cells;  // IP Address, Status, time and Performance once the test has ended
        QString reason;     // the status cell's tool tip, and the status bar
    };
    const Case cases[] = {
        {"an ICMP message", "198.18.5.4", {"198.18.5.4", "Error", "", ""},
         QStringLiteral("198.18.5.4: destination unreachable, network unreachable")},
        {"a host that does not resolve says so", "nosuch.invalid", {"198.18.9.9", "Error", "", ""},
         QStringLiteral("Host not found: nosuch.invalid")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        doc.MutableServices().clear();
        host.message.clear();
        Open({{c.server, "80"}});
        for (auto [col, text] : {std::pair{Col::ColAddress, "198.18.9.9"}, {Col::ColStatus, "Open"}, {Col::ColRtt, "12"},
                                 {Col::ColPerformance, "4"}})
            list()->SetItemText(0, col, QString::fromUtf8(text));
        Select(0);
        view->OnRunPortTest();
        ASSERT_TRUE(waitFor([&] { return WorkerEnded(); }));
        view->OnTimer(CTolvaneView::kDrainTimer);
        EXPECT_EQ((QStringList{cell(0, Col::ColAddress), cell(0, Col::ColStatus), cell(0, Col::ColRtt),
                               cell(0, Col::ColPerformance)}),
                  c.cells);
        EXPECT_EQ(list()->GetItemToolTip(0, Col::ColStatus), c.reason);
        EXPECT_FALSE(host.progressShown);
        EXPECT_EQ(view->GetProgressDone(), 0);
        EXPECT_EQ(host.message, c.reason);
        EXPECT_EQ(button(), QStringLiteral("Rerun All Tests"));

        // The test had ended: the button reruns instead of stopping it.
        view->GetRerunButton()->click();
        EXPECT_NE(host.message, QStringLiteral("Tests stopped"));
        EXPECT_TRUE(view->IsSequenceRunning());
        ASSERT_TRUE(Finish());
    }
}

TEST_F(ServerViewTest, ATraceThatNeverMeetsItsDestinationFinishes) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    host.Settings().hopCount = 4;
    host.Settings().probesPerHop = 1;
    struct Case {
        const char* name;
        const char* server;
        std::vector<QString> servers;  // the Server cell of each row
    };
    const Case cases[] = {
        // Two routers answer, the silent server never does, so every TTL is used.
        {"a silent port", "198.18.5.3", {"", "", "Request timed out.", "Request timed out."}},
        {"a host that does not resolve", "nosuch.invalid", {"Host not found: nosuch.invalid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        doc.MutableServices().clear();
        Open({{c.server, "80"}});
        Select(0);
        view->OnStartTraceRoute();
        QPointer<TraceOutput> window = view->GetOwnTraceWindow();
        ASSERT_TRUE(window);
        ASSERT_TRUE(waitFor([&] { return !window->IsRunning(); }, 15000));
        EXPECT_EQ(window->GetStopRerunButton()->text(), QStringLiteral("Rerun"));
        EXPECT_FALSE(view->IsTraceRunning());
        CTraceResultListCtrl* hops = window->GetList();
        ASSERT_EQ(hops->GetItemCount(), static_cast<int>(c.servers.size()));
        for (int r = 0; r < hops->GetItemCount(); ++r) {
            if (!c.servers[r].isEmpty()) {
                EXPECT_EQ(hops->GetItemText(r, TraceOutput::ColServer), c.servers[r]) << "row " << r;
            }
        }

        // The button reruns the trace rather than stopping a finished one.
        QTest::mouseClick(window->GetStopRerunButton(), Qt::LeftButton);
        EXPECT_EQ(window->GetStopRerunButton()->text(), QStringLiteral("Stop"));
        ASSERT_TRUE(waitFor([&] { return !window->IsRunning(); }, 15000));
        EXPECT_EQ(hops->GetItemCount(), static_cast<int>(c.servers.size()));
    }
}

// What the dialog showed and did when it was answered.
struct DialogSeen {
    QString caption;
    QString shownHost;
    QString shownPort;
    bool stayedOpen = false;  // OK was refused
    QString refusal;
};

// Answers the next modal dialog with a host and a port text (or cancels). A
// dialog that refuses OK is cancelled after its refusal is read.
void AnswerDialog(const QString& hostText, const QString& portText, bool ok, DialogSeen* seen = nullptr) {
    QTimer::singleShot(0, [=] {
        auto* dlg = qobject_cast<AddServerDlg*>(QApplication::activeModalWidget());
        if (!dlg) return;
        if (seen) {
            seen->caption = dlg->windowTitle();
            seen->shownHost = dlg->HostEdit()->text();
            seen->shownPort = dlg->PortEdit()->text();
        }
        dlg->HostEdit()->setText(hostText);
        dlg->PortEdit()->setText(portText);
        if (!ok) {
            dlg->reject();
            return;
        }
        dlg->OkButton()->click();
        if (dlg->isVisible()) {
            if (seen) {
                seen->stayedOpen = true;
                seen->refusal = dlg->RefusalText();
            }
            dlg->reject();
        }
    });
}

// The port a user types is the port tested, or the dialog refuses it and stays
// open; the command line reads the same table (tests/cli/CliPortTextTest.cpp).
TEST_F(ServerViewTest, AddTestsTheChosenPortOrTheDialogRefuses) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    Open({});
    int row = 0;
    for (const porttext_cases::Case& c : porttext_cases::kCases) {
        SCOPED_TRACE(c.text);
        DialogSeen seen;
        AnswerDialog(QStringLiteral("  198.18.5.1 "), QString::fromUtf8(c.text), true, &seen);
        view->OnAddServer();
        if (c.port < 0) {
            EXPECT_TRUE(seen.stayedOpen);
            EXPECT_TRUE(seen.refusal.startsWith(QString::fromUtf8(c.problem))) << seen.refusal.toStdString();
            EXPECT_TRUE(seen.refusal.contains(QString::fromUtf8(porttext_cases::kFormsHint))) << seen.refusal.toStdString();
            EXPECT_EQ(list()->GetItemCount(), row) << "a refused text adds no row";
            continue;
        }
        EXPECT_FALSE(seen.stayedOpen) << seen.refusal.toStdString();
        ASSERT_EQ(list()->GetItemCount(), row + 1);
        EXPECT_TRUE(list()->GetCheck(row));
        ASSERT_TRUE(Finish());
        EXPECT_EQ(cell(row, Col::ColName), QStringLiteral("198.18.5.1")) << "blanks around the host are dropped";
        EXPECT_EQ(cell(row, Col::ColPort), QString::number(c.port));
        EXPECT_EQ(cell(row, Col::ColStatus), QStringLiteral("Open"));
        ++row;
    }
    EXPECT_TRUE(doc.IsModified());

    // Cancel changes nothing; an empty host is refused and changes nothing.
    doc.SetModifiedFlag(false);
    AnswerDialog(QStringLiteral("198.18.5.1"), QStringLiteral("80"), false);
    view->OnAddServer();
    for (const QString& empty : {QString(), QStringLiteral("   ")}) {
        DialogSeen seen;
        AnswerDialog(empty, QStringLiteral("80"), true, &seen);
        view->OnAddServer();
        EXPECT_TRUE(seen.stayedOpen);
        EXPECT_EQ(seen.refusal, QStringLiteral("Enter a server name or IP address."));
    }
    EXPECT_EQ(list()->GetItemCount(), row);
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(ServerViewTest, EditTestsTheRowsPortUnlessTheUserChangesIt) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    Open({{"198.18.5.1", "22"}, {"198.18.5.1", "25"}});
    for (const auto& [row, service] : {std::pair{0, "ssh"}, std::pair{1, "smtp"}}) {
        CTCPService s = doc.Services()[static_cast<std::size_t>(row)];
        s.m_strService = QString::fromUtf8(service);
        doc.ReplaceService(row, s);
    }
    list()->SetCheck(0, false);

    // Pressing OK on an unchanged row tests the row's own port: ssh stays 22.
    Select(0);
    DialogSeen seen;
    AnswerDialog(QStringLiteral("198.18.5.2"), QStringLiteral("ssh"), true, &seen);
    view->OnEditServer();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(seen.caption, QStringLiteral("Edit server"));
    EXPECT_EQ(seen.shownPort, QStringLiteral("ssh"));
    EXPECT_EQ(cell(0, Col::ColName), QStringLiteral("198.18.5.2"));
    EXPECT_EQ(cell(0, Col::ColPort), QStringLiteral("22"));
    EXPECT_EQ(cell(0, Col::ColService), QStringLiteral("ssh"));
    EXPECT_EQ(cell(0, Col::ColStatus), QStringLiteral("Closed"));
    EXPECT_TRUE(list()->GetCheck(0));
    EXPECT_TRUE(doc.IsModified());

    // A changed text names the new port; a text that names none leaves the row as it was.
    Select(1);
    AnswerDialog(QStringLiteral("198.18.5.1"), QStringLiteral("LAB-SVC"), true);
    view->OnEditServer();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(cell(1, Col::ColPort), QStringLiteral("4711"));
    Select(1);
    seen = {};
    AnswerDialog(QStringLiteral("198.18.5.9"), QStringLiteral("nosuch"), true, &seen);
    view->OnEditServer();
    EXPECT_TRUE(seen.stayedOpen);
    EXPECT_EQ(cell(1, Col::ColName), QStringLiteral("198.18.5.1"));
    EXPECT_EQ(cell(1, Col::ColPort), QStringLiteral("4711"));
}

// A capture that cannot be used is said once per walk, not once per server; each
// row still shows "Error" with the reason in its tool tip.
TEST_F(ServerViewTest, AMissingCaptureIsSaidOncePerWalk) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    host.captureFails = true;
    Open({{"198.18.5.1", "80"}, {"198.18.5.2", "81"}, {"198.18.5.3", "82"}});
    const auto boxes = [] {
        QList<QMessageBox*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("runMessage") && w->isVisible()) shown << qobject_cast<QMessageBox*>(w);
        return shown;
    };
    for (int walk = 1; walk <= 2; ++walk) {
        SCOPED_TRACE(walk);
        view->RerunAllTests();
        // The first server's message waits for OK; the walk goes on once it is given.
        ASSERT_TRUE(waitFor([&] { return !boxes().isEmpty() || (view->OnTimer(CTolvaneView::kDrainTimer), false); }));
        ASSERT_EQ(boxes().size(), 1);
        EXPECT_EQ(boxes().first()->text(), QStringLiteral("socket: Operation not permitted"));
        boxes().first()->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(Finish());
        EXPECT_TRUE(boxes().isEmpty()) << "said more than once in one walk";
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(cell(r, Col::ColStatus), QStringLiteral("Error")) << r;
            EXPECT_EQ(list()->GetItemToolTip(r, Col::ColStatus), QStringLiteral("socket: Operation not permitted")) << r;
        }
    }
}

// A saved row whose port names no port is never probed on some other port: it
// shows "Error" with the reason, in its tool tip and in the status bar.
TEST_F(ServerViewTest, ARowWhosePortNamesNoPortIsNotProbed) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    Open({{"198.18.5.1", "70000"}, {"198.18.5.1", ""}, {"198.18.5.1", "https"}, {"198.18.5.1", "abc"}});
    view->RerunAllTests();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(host.runs.load(), 1) << "only the row that names a port was probed";
    const QString statuses[] = {QStringLiteral("Error"), QStringLiteral("Error"), QStringLiteral("Open"),
                                QStringLiteral("Error")};
    const QString reasons[] = {QStringLiteral("\"70000\" is beyond the last port, 65535."),
                               QStringLiteral("The row has no port."), QString(),
                               QStringLiteral("\"abc\" is neither a port number nor a known service name.")};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(cell(r, Col::ColStatus), statuses[r]) << r;
        const QString tip = list()->GetItemToolTip(r, Col::ColStatus);
        // A tested row's tooltip tells its probes instead (after the reason, were there one).
        if (reasons[r].isEmpty()) EXPECT_TRUE(tip.startsWith(QStringLiteral("Sent 3"))) << tip.toStdString();
        else EXPECT_EQ(tip, reasons[r]) << r;
    }
    EXPECT_EQ(cell(2, Col::ColPort), QStringLiteral("443"));

    // A single test and a trace route of such a row are refused the same way.
    host.message.clear();
    Select(0);
    view->OnRunPortTest();
    EXPECT_EQ(host.message, reasons[0]);
    EXPECT_FALSE(host.progressShown);
    Select(3);
    view->OnStartTraceRoute();
    EXPECT_EQ(host.message, reasons[3]);
    EXPECT_FALSE(view->GetOwnTraceWindow());
    EXPECT_EQ(host.runs.load(), 1);
}

TEST_F(ServerViewTest, DeleteAndCheckBoxesAndSavedRows) {
    Open({{"a.example", "80"}, {"b.example", "81"}});
    list()->SetCheck(1, false);
    EXPECT_TRUE(doc.IsModified()) << "a check box is an edit of the list";
    EXPECT_FALSE(doc.Services()[1].m_bEnabled);
    doc.SetModifiedFlag(false);
    Select(0);
    view->OnDeleteServer();
    EXPECT_TRUE(doc.IsModified());
    const std::vector<CTCPService> rows = view->GetRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].m_strName, QStringLiteral("b.example"));
    EXPECT_EQ(doc.Services(), rows) << "the document owns the entries the view shows";
    EXPECT_EQ(list()->GetFirstSelectedRow(), 0) << "the next row takes the deleted one's place";
}

// Name and check mark of every row: "host+" checked, "host-" not.
QStringList Marks(const std::vector<CTCPService>& rows) {
    QStringList marks;
    for (const CTCPService& s : rows) marks << s.m_strName + (s.m_bEnabled ? "+" : "-");
    return marks;
}

// Every change to the list goes on the document's undo stack: undone and redone
// from any view of the document, seen in all of them, and the modified mark
// follows (undoing back to the saved state clears it).
TEST_F(ServerViewTest, EditsUndoAndRedoInEveryViewOfTheDocument) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    struct Case {
        const char* name;
        std::function<void()> act;
        QStringList after;
    };
    const Case cases[] = {
        {"add", [&] { AnswerDialog("198.18.5.3", "80", true); view->OnAddServer(); },
         {"198.18.5.1+", "198.18.5.2-", "198.18.5.3+"}},
        {"edit", [&] { Select(1); AnswerDialog("198.18.5.4", "25", true); view->OnEditServer(); },
         {"198.18.5.1+", "198.18.5.4+"}},
        {"delete", [&] { Select(0); view->OnDeleteServer(); }, {"198.18.5.2-"}},
        {"check", [&] { list()->SetCheck(1, true); }, {"198.18.5.1+", "198.18.5.2+"}},
        {"uncheck", [&] { list()->SetCheck(0, false); }, {"198.18.5.1-", "198.18.5.2-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        doc.MutableServices().clear();
        Open({{"198.18.5.1", "80"}, {"198.18.5.2", "25", false}});
        serverEdits::StackOf(doc).clear();
        doc.SetModifiedFlag(false);
        CTolvaneView second(doc, host);  // Window > New Window
        second.OnInitialUpdate();
        const std::vector<CTCPService> before = doc.Services();
        EXPECT_FALSE(Enabled(ids::kEditUndo));

        c.act();
        ASSERT_TRUE(Finish());
        const std::vector<CTCPService> after = doc.Services();
        EXPECT_EQ(Marks(after), c.after);
        EXPECT_EQ(view->GetRows(), after);
        EXPECT_EQ(second.GetRows(), after) << "the other view follows the document";
        EXPECT_TRUE(doc.IsModified());

        // Undone from the other window, redone from this one.
        CCmdUI ui;
        ASSERT_TRUE(second.OnUpdateCommand(ids::kEditUndo, ui) && ui.enabled);
        second.OnCommand(ids::kEditUndo);
        EXPECT_EQ(doc.Services(), before);
        EXPECT_EQ(view->GetRows(), before);
        EXPECT_FALSE(doc.IsModified()) << "back at the state it was opened in";
        ASSERT_TRUE(Enabled(ids::kEditRedo));
        view->OnCommand(ids::kEditRedo);
        EXPECT_EQ(doc.Services(), after) << "with what the test had filled in";
        EXPECT_EQ(second.GetRows(), after);
        EXPECT_TRUE(doc.IsModified());
    }
}

// The keys of the list do what the ribbon's commands and the menu do.
TEST_F(ServerViewTest, KeyboardPaths) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    CTraceResultListCtrl::SetCommandStateQuery([this](int id) {
        CCmdUI ui;
        view->OnUpdateCommand(id, ui);
        return ui;
    });
    commands::setDispatcher([this](int id) { view->OnCommand(id); });
    struct Case {
        const char* name;
        std::function<void()> press;
        QStringList rows;     // names afterwards
        QString caption;      // of the dialog the key opened, if any
    };
    DialogSeen seen;
    auto menuItem = [&](int id) {
        QMenu* menu = list()->GetActiveMenu();
        EXPECT_NE(menu, nullptr);
        if (!menu) return;
        QStringList enabled;
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isEnabled()) enabled << a->text();
        EXPECT_TRUE(enabled.contains("Run TCP Port Open Test") && enabled.contains("Edit...") && enabled.contains("&Delete"))
            << enabled.join(", ").toStdString();
        for (QAction* a : menu->actions())
            if (contextMenus::commandOf(a) == id) a->trigger();
        menu->close();
    };
    const Case cases[] = {
        {"Delete", [&] { QTest::keyClick(list(), Qt::Key_Delete); }, {"198.18.5.1", "198.18.5.3"}, {}},
        {"Enter", [&] { AnswerDialog("x", "80", false, &seen); QTest::keyClick(list(), Qt::Key_Return); },
         {"198.18.5.1", "198.18.5.2", "198.18.5.3"}, "Edit server"},
        {"Shift+F10, Delete", [&] { QTest::keyClick(list(), Qt::Key_F10, Qt::ShiftModifier); menuItem(ids::kDelete); },
         {"198.18.5.1", "198.18.5.3"}, {}},
        {"menu key, Edit...", [&] {
             QContextMenuEvent key(QContextMenuEvent::Keyboard, {}, {});
             QApplication::sendEvent(list(), &key);
             AnswerDialog("198.18.5.9", "80", true, &seen);
             menuItem(ids::kEdit);
         },
         {"198.18.5.1", "198.18.5.9", "198.18.5.3"}, "Edit server"},
        {"Delete while a walk runs does nothing", [&] {
             view->RerunAllTests();
             Select(1);
             QTest::keyClick(list(), Qt::Key_Delete);
         },
         {"198.18.5.1", "198.18.5.2", "198.18.5.3"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        doc.MutableServices().clear();
        seen = {};
        Open({{"198.18.5.1", "80"}, {"198.18.5.2", "80"}, {"198.18.5.3", "80"}});
        list()->setFocus();
        Select(1);
        c.press();
        ASSERT_TRUE(Finish());
        QStringList names;
        for (const CTCPService& s : view->GetRows()) names << s.m_strName;
        EXPECT_EQ(names, c.rows);
        EXPECT_EQ(seen.caption, c.caption);
    }
    CTraceResultListCtrl::SetCommandStateQuery({});
    commands::setDispatcher({});
}

// A new server is selected and in sight; a walk keeps the row under test in
// sight unless the user has scrolled away from it.
TEST_F(ServerViewTest, TheListFollowsNewRowsAndTheWalk) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    std::vector<Row> many;
    for (int i = 0; i < 60; ++i) many.push_back({"198.18.5.1", "80", i == 0 || i >= 50});
    auto inSight = [&](int row) { return list()->viewport()->rect().contains(list()->GetCellRect(row, 0)); };
    struct Case {
        const char* name;
        bool scrollAway;
        bool lastInSight;  // row 59 once the walk has reached it
    };
    for (const Case c : {Case{"followed", false, true}, Case{"scrolled away", true, false}}) {
        SCOPED_TRACE(c.name);
        view.reset();
        doc.MutableServices().clear();
        Open(many);
        view->resize(700, 300);
        view->RerunAllTests();
        ASSERT_TRUE(inSight(0));
        if (c.scrollAway) list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum() / 3);
        ASSERT_TRUE(Finish());
        EXPECT_EQ(inSight(59), c.lastInSight);
    }

    list()->scrollToTop();
    AnswerDialog("198.18.5.7", "80", true);
    view->OnAddServer();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(list()->GetFirstSelectedRow(), 60);
    EXPECT_TRUE(inSight(60));
    CCmdUI ui;
    view->OnUpdateCommand(ids::kStartTraceRoute, ui);
    EXPECT_TRUE(ui.enabled) << "Start Trace is ready for the new server";
}

TEST_F(ServerViewTest, TraceRouteRunsInTheTraceWindowAndOutlivesTheView) {
    host.Settings().hopCount = 5;
    Open({{"198.18.5.1", "80"}});
    Select(0);
    view->OnStartTraceRoute();
    QPointer<TraceOutput> window = view->GetOwnTraceWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(host.GetTracePane()->GetTraceCount(), 1);
    EXPECT_EQ(host.GetTracePane()->GetActiveTrace(), window.data());
    ASSERT_TRUE(waitFor([&] { return !window->IsTraceRunning(); }, 15000));
    window->DrainEvents(window->GetTimerId());
    const int hops = window->GetList()->GetItemCount();
    ASSERT_EQ(hops, 3);
    EXPECT_EQ(window->GetList()->GetItemText(0, TraceOutput::ColAddress), QStringLiteral("198.18.1.1"));
    EXPECT_EQ(window->GetList()->GetItemText(2, TraceOutput::ColServer), QStringLiteral("Destination reached, port open."));

    // "Stop" reads "Rerun" for a finished trace, and reruns it.
    CCmdUI ui;
    view->OnUpdateCommand(ids::kTraceStop, ui);
    EXPECT_EQ(ui.text, QStringLiteral("Rerun"));
    view->OnCommand(ids::kTraceStop);
    EXPECT_TRUE(window->IsTraceRunning() || window->IsRerunPending() || window->IsRunning());

    // The view goes while the rerun runs: the window stays and stays usable.
    view.reset();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([&] { return !window->IsTraceRunning(); }, 15000));
    window->StopOrRerun(true);
    ASSERT_TRUE(waitFor([&] { return !window->IsTraceRunning(); }, 15000));
    window->DeleteTrace();
    EXPECT_TRUE(waitFor([&] { return host.GetTracePane()->GetTraceCount() == 0; }));
}

// Traces of one list run side by side, each in its tab, and neither stops the
// other; a Rerun takes the trace settings as they are at the press.
TEST_F(ServerViewTest, TracesRunSideBySideAndRerunTakesTheSettingsOfNow) {
    host.Settings().hopCount = 30;  // the silent server keeps both traces running until they are stopped
    Open({{"198.18.5.3", "80"}, {"198.18.5.3", "81"}});
    std::vector<QPointer<TraceOutput>> windows;
    for (int row : {0, 1}) {
        Select(row);
        ASSERT_TRUE(Enabled(ids::kStartTraceRoute)) << "row " << row;
        view->OnStartTraceRoute();
        windows.emplace_back(view->GetOwnTraceWindow());
        ASSERT_TRUE(windows.back());
    }
    ASSERT_NE(windows[0], windows[1]);
    EXPECT_EQ(host.GetTracePane()->GetTraceCount(), 2);
    for (const auto& w : windows) {
        EXPECT_TRUE(w->IsRunning());
        EXPECT_TRUE(w->IsTraceRunning());
    }
    EXPECT_TRUE(Enabled(ids::kAddServer));
    EXPECT_TRUE(Enabled(ids::kRerunAllTests));
    EXPECT_TRUE(view->GetRerunButton()->isEnabled());

    windows[0]->StopOrRerun(false);
    EXPECT_TRUE(windows[1]->IsRunning()) << "a stop is for its own trace only";
    windows[1]->StopOrRerun(false);

    struct Case {
        const char* what;
        bool fast;
        std::uint32_t hops;
    };
    const Case cases[] = {{"fast trace turned on", true, 2}, {"turned off again", false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.Settings().fastTrace = c.fast;
        host.Settings().hopCount = c.hops;
        RunSession* before = windows[0]->GetSession();
        windows[0]->StopOrRerun(true);
        EXPECT_NE(windows[0]->GetSession(), before) << "a rerun runs on a session of its own";
        EXPECT_EQ(windows[0]->GetRequest().fastTrace, c.fast);
        EXPECT_EQ(windows[0]->GetRequest().hopCount, c.hops);
        EXPECT_EQ(windows[0]->GetStopRerunButton()->text(), QStringLiteral("Stop"));
        windows[0]->StopOrRerun(false);
    }
    for (const auto& w : windows) w->DeleteTrace();
    EXPECT_TRUE(waitFor([&] { return host.GetTracePane()->GetTraceCount() == 0; }));
}

// Trace B starts on the same list while trace A runs or repeats: A goes on
// with its table, a port test beside them stops neither, and stopping B
// leaves A running.
TEST_F(ServerViewTest, ASecondTraceAndAPortTestLeaveTheFirstTraceRunning) {
    struct Case {
        const char* what;
        int rowA;     // 0 answers through three hops; 1 stays silent
        bool repeat;  // A repeats round after round
    };
    const Case cases[] = {
        {"A waits for a silent server", 1, false},
        {"A repeats to an answering server", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.reset();
        doc.MutableServices().clear();
        host.Settings().hopCount = 30;
        Open({{"198.18.5.1", "80"}, {"198.18.5.3", "80"}, {"198.18.5.2", "25"}});
        Select(c.rowA);
        view->OnStartTraceRoute();
        QPointer<TraceOutput> a = view->GetOwnTraceWindow();
        ASSERT_TRUE(a);
        a->SetRoundGap(20);
        a->SetRepeat(c.repeat);
        // A has rows to lose (a silent hop's row comes when its first probe times out).
        const auto aRounds = [&] { return a->GetRounds(); };
        ASSERT_TRUE(waitFor([&] { return a->GetList()->GetItemCount() >= 1 && (!c.repeat || aRounds() >= 2); }, 15000));
        const int roundsBefore = aRounds();

        Select(1);
        ASSERT_TRUE(Enabled(ids::kStartTraceRoute));
        view->OnStartTraceRoute();
        QPointer<TraceOutput> b = view->GetOwnTraceWindow();
        ASSERT_TRUE(b);
        ASSERT_NE(a, b);
        // A port test replaces another that still runs (the silent row's), beside both traces.
        for (int row : {1, 2}) {
            Select(row);
            view->OnRunPortTest();
        }
        ASSERT_TRUE(Finish());
        EXPECT_EQ(cell(2, Col::ColStatus), QStringLiteral("Closed"));

        EXPECT_TRUE(b->IsTraceRunning());
        const auto keepsItsTable = [&] {
            const int n = a->GetList()->GetItemCount();
            return n >= 1 && !a->GetList()->GetItemText(n - 1, TraceOutput::ColServer).contains(QStringLiteral("stopped"));
        };
        EXPECT_TRUE(keepsItsTable()) << "A keeps its table and was stopped by nobody";
        if (c.repeat) {
            EXPECT_TRUE(waitFor([&] { return aRounds() > roundsBefore; }, 15000)) << "A's rounds go on";
        } else {
            EXPECT_TRUE(a->IsTraceRunning());
        }

        b->StopOrRerun(false);
        EXPECT_FALSE(b->IsRunning());
        const int roundsAtStop = aRounds();
        if (c.repeat) {
            EXPECT_TRUE(waitFor([&] { return aRounds() > roundsAtStop; }, 15000)) << "A repeats on";
        }
        EXPECT_TRUE(a->IsRunning() || a->IsNextRoundScheduled());
        EXPECT_TRUE(keepsItsTable());
        a->SetRepeat(false);
        a->StopOrRerun(false);
        for (TraceOutput* w : {a.data(), b.data()}) w->DeleteTrace();
        ASSERT_TRUE(waitFor([&] { return host.GetTracePane()->GetTraceCount() == 0; }));
    }
}

TEST_F(ServerViewTest, CopyPutsTheSelectedRowsOnTheClipboardAsTabSeparatedText) {
    Open({{"web\t1", "80"}, {"198.18.5.2", "25"}, {"198.18.5.3", "81"}});
    EXPECT_FALSE(Enabled(ids::kEditCopy));  // nothing selected
    list()->SetItemText(0, Col::ColStatus, "Open");
    // An "Error" keeps its reason in the status tooltip, before the statistics.
    list()->SetItemText(2, Col::ColStatus, "Error");
    list()->SetItemToolTip(2, Col::ColStatus, "Destination network unreachable from 198.18.0.1\n\nSent 3, answered 0");
    list()->topLevelItem(0)->setSelected(true);
    list()->topLevelItem(2)->setSelected(true);
    EXPECT_TRUE(Enabled(ids::kEditCopy));
    EXPECT_TRUE(view->OnCommand(ids::kEditCopy));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Name\tIP Address\tService\tPort\tStatus\tRound trip time ( ms )\tPerformance\tReason\n"
              "web 1\t\t\t80\tOpen\t\t\t\n"
              "198.18.5.3\t\t\t81\tError\t\t\tDestination network unreachable from 198.18.0.1\n");
    EXPECT_EQ(doc.ServiceCount(), 3);  // copying changes nothing
}

}  // namespace

// A capture that cannot send: the worker reports it and waits for the user's
// OK. Neither the window thread nor the worker may wait for the other past a
// stop, whenever the stop comes.
TEST_F(ServerViewTest, ExportWritesTheRowsAsTheCommandLineDoesAndPythonReadsThemBack) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    Open({{"198.18.5.1", "80"}, {"198.18.5.1", "8080", false}, {"198.18.5.2", "25"}, {"198.18.5.4", "80"},
          {"198.18.5.1", "abc"}});
    EXPECT_TRUE(Enabled(ids::kFileExport));  // the rows as they stand, before any test
    view->RerunAllTests();
    ASSERT_TRUE(Finish());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        QString filter;
        const char* name;
        const char* reader;
        const char* expected;
    } cases[] = {
        {exportFile::JsonFilter(), "servers.json", R"(
import json, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
for s in doc['servers']:
    st = s['statistics']
    print(s['checked'], s['port'], s['status'] or '-', s['rtt_ms'], len(s['probes']),
          st and st['sent'], st and st['answered'], s['reason'] is not None)
)",
         "True 80 Open 5 3 3 3 False\n"
         "False 8080 - None 0 None None False\n"  // unchecked: never tested
         "True 25 Closed 4 3 3 3 False\n"
         "True 80 Error None 1 None None True\n"  // "no route": an engine message, no probe sent
         "True None Error None 0 None None True\n"},  // names no port: never probed
        {exportFile::CsvFilter(), "servers.csv", R"(
import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    for row in csv.DictReader(f):
        print(row['name'], row['port'], row['status'] or '-', row['sent'], row['answered'])
)",
         "198.18.5.1 80 Open 3 3\n"
         "198.18.5.1 8080 - 0 0\n"
         "198.18.5.2 25 Closed 3 3\n"
         "198.18.5.4 80 Error 0 0\n"
         "198.18.5.1 abc Error 0 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        testDialogs::DialogAnswers answers(c.filter, path);
        ASSERT_TRUE(view->OnCommand(ids::kFileExport));
        EXPECT_TRUE(answers.message.isEmpty()) << answers.message.toStdString();
        EXPECT_EQ(testDialogs::python({QStringLiteral("-c"), QString::fromUtf8(c.reader), path}),
                  QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(testDialogs::python({QStringLiteral(TOLVANE_SCHEMA_CHECK), QStringLiteral(TOLVANE_JSON_SCHEMA),
                                   dir.filePath(QStringLiteral("servers.json"))}),
              QString());
    EXPECT_FALSE(doc.IsModified()) << "exporting changes nothing";

    // A second walk's export holds the probes of its own tests, not the first walk's too.
    view->RerunAllTests();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(serverListExport::Records(*list(), {})[0].probes.size(), 3u);
}

TEST_F(ServerViewTest, CaptureMessageNeverHoldsUpAStop) {
    enum class Then { StopBeforeTheMessageShows, StopWhileTheMessageShows, OkReleasesTheWorker };
    const auto messageBox = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("runMessage") && w->isVisible()) return qobject_cast<QMessageBox*>(w);
        return static_cast<QMessageBox*>(nullptr);
    };
    for (Then then : {Then::StopBeforeTheMessageShows, Then::StopWhileTheMessageShows, Then::OkReleasesTheWorker}) {
        SCOPED_TRACE(static_cast<int>(then));
        host.sendFails = true;
        doc.MutableServices().clear();
        Open({{"198.18.5.1", "80"}});
        Select(0);
        view->OnRunPortTest();
        RunSession* test = view->GetPortTest();
        ASSERT_NE(test, nullptr);
        if (then == Then::StopBeforeTheMessageShows) {
            // The worker waits on its message before the window has drained it;
            // no window event runs in between.
            for (int i = 0; i < 2000 && !test->isAwaitingAcknowledgement(); ++i) QTest::qSleep(5);
            ASSERT_TRUE(test->isAwaitingAcknowledgement());
            view->GetRerunButton()->click();
            EXPECT_EQ(host.message, QStringLiteral("Tests stopped"));
        } else {
            ASSERT_TRUE(waitFor([&] { return messageBox() != nullptr || (view->OnTimer(CTolvaneView::kDrainTimer), false); }));
            if (then == Then::StopWhileTheMessageShows) view->GetRerunButton()->click();
            else messageBox()->button(QMessageBox::Ok)->click();
        }
        EXPECT_TRUE(waitFor([&] { return RetiredTraceRuns::Collect() == 0 && WorkerEnded(); })) << "the worker ended";
        if (then == Then::OkReleasesTheWorker) {
            ASSERT_TRUE(Finish());
            EXPECT_EQ(button(), QStringLiteral("Rerun All Tests"));
        }
        if (QMessageBox* box = messageBox()) box->button(QMessageBox::Ok)->click();  // a late OK touches nothing
        view->OnTimer(CTolvaneView::kDrainTimer);
        EXPECT_EQ(messageBox(), nullptr);
    }
}

// "Servers tested at once" above 1: one walk tests every checked row together,
// and each row ends with the cells one at a time gives it; the progress bar,
// the button and the status bar behave as for a walk of one row at a time.
TEST_F(ServerViewTest, AWalkOfSeveralServersAtOnceFillsTheRowsAsOneAtATime) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    const std::vector<Row> rows = {{"198.18.5.1", "80"}, {"198.18.5.1", "8080", false}, {"198.18.5.2", "25"},
                                   {"198.18.5.3", "80"}, {"198.18.5.4", "80"},          {"198.18.5.6", "no-such-port"},
                                   {"198.18.5.7", "http"}, {"nobody.invalid", "80"}};
    const auto walk = [&](std::uint32_t atOnce) {
        view.reset();
        doc.MutableServices().clear();
        host.positions.clear();
        host.runs = 0;
        host.Settings().serversAtOnce = atOnce;
        Open(rows);
        view->RerunAllTests();
        EXPECT_EQ(button(), QStringLiteral("Stop"));
        EXPECT_EQ(view->GetProgressTotal(), 21);
        EXPECT_TRUE(Finish());
        std::vector<QStringList> cells;
        for (int r = 0; r < list()->GetItemCount(); ++r) {
            QStringList row;
            for (int c = Col::ColAddress; c <= Col::ColPerformance; ++c) row << cell(r, c);
            row << list()->GetItemToolTip(r, Col::ColStatus).section(QStringLiteral("\n\n"), 0, 0);
            cells.push_back(row);
        }
        EXPECT_FALSE(host.progressShown);
        EXPECT_EQ(button(), QStringLiteral("Rerun All Tests"));
        EXPECT_EQ(host.message, QStringLiteral("Ready"));
        return cells;
    };
    const std::vector<QStringList> oneAtATime = walk(1);
    const std::vector<int> serialPositions = host.positions;
    EXPECT_EQ(host.runs, 6) << "one session per tested row";
    const std::vector<QStringList> together = walk(4);
    EXPECT_EQ(together, oneAtATime);
    EXPECT_EQ(host.positions, serialPositions);
    EXPECT_EQ(host.runs, 1) << "one session for the whole walk";
    EXPECT_EQ(cell(0, Col::ColStatus), QStringLiteral("Open"));
    EXPECT_EQ(cell(2, Col::ColStatus), QStringLiteral("Closed"));
    EXPECT_EQ(cell(3, Col::ColStatus), QStringLiteral("Timeout"));
    EXPECT_EQ(cell(4, Col::ColStatus), QStringLiteral("Error"));
    EXPECT_EQ(cell(5, Col::ColStatus), QStringLiteral("Error")) << "a port text that names no port";
    EXPECT_EQ(cell(7, Col::ColStatus), QStringLiteral("Error")) << "a name that does not resolve";
    EXPECT_TRUE(cell(1, Col::ColStatus).isEmpty()) << "the unchecked row";
}

// What a row carries of its entry and its last test, as the cells, Copy and
// the export's record show it: "host port status", then "+probes" when the
// export holds what the test measured.
QStringList Shown(const CTraceResultListCtrl& list) {
    QStringList rows;
    const std::vector<results::ServerRecord> records = serverListExport::Records(list, {});
    for (int r = 0; r < list.GetItemCount(); ++r) {
        QString row = list.GetItemText(r, Col::ColName) + ' ' + list.GetItemText(r, Col::ColPort) + ' ' +
                      list.GetItemText(r, Col::ColStatus);
        if (!records.at(r).probes.empty()) row += QStringLiteral(" +probes");
        rows << row.trimmed();
    }
    return rows;
}

// View 1 walks several servers at once while another view of the list
// deletes, inserts and edits rows: every result lands on the entry it was
// measured for, and an entry added or edited meanwhile shows none of the walk.
TEST_F(ServerViewTest, AWalksResultsFollowTheirEntriesWhileAnotherViewChangesTheList) {
    host.Settings().serversAtOnce = 3;
    // 198.18.5.3 never answers: its test, and with it the walk, lasts three probe
    // time-outs, so the changes below come while the walk still runs.
    Open({{"198.18.5.1", "80"}, {"198.18.5.2", "25"}, {"198.18.5.3", "80"}, {"198.18.5.1", "81"},
          {"198.18.5.3", "82"}, {"198.18.5.2", "26"}});
    CTolvaneView second(doc, host);  // Window > New Window
    second.OnInitialUpdate();
    view->RerunAllTests();
    ASSERT_NE(view->GetWalkAtOnce(), nullptr);
    ASSERT_TRUE(waitFor([&] { return !cell(0, Col::ColStatus).isEmpty(); }, 20000));
    ASSERT_TRUE(view->IsSequenceRunning());

    // In the other window: delete a silent server under test, add one above
    // every row, edit the other silent one.
    second.GetList()->SelectRow(2);
    ASSERT_TRUE(second.OnCommand(ids::kDeleteServer));
    serverEdits::Add(doc, 0, CTCPService(false, "198.18.5.9", "", "", "90"));
    CTCPService edited(true, "198.18.5.1", "", "", "91");
    ASSERT_EQ(doc.Services()[4].m_strPort, "82");
    serverEdits::Edit(doc, 4, edited);
    ASSERT_TRUE(view->IsSequenceRunning()) << "the changes came during the walk";

    EXPECT_TRUE(Finish(30000));
    const QStringList expected = {"198.18.5.9 90", "198.18.5.1 80 Open +probes", "198.18.5.2 25 Closed +probes",
                                  "198.18.5.1 81 Open +probes", "198.18.5.1 91", "198.18.5.2 26 Closed +probes"};
    EXPECT_EQ(Shown(*list()), expected);
    // The servers' own fields, in the document and so in every view, are their own.
    const QStringList addresses = {"", "198.18.5.1", "198.18.5.2", "198.18.5.1", "", "198.18.5.2"};
    for (int r = 0; r < doc.ServiceCount(); ++r) {
        const CTCPService& s = doc.Services()[static_cast<std::size_t>(r)];
        EXPECT_EQ(s.m_strAddress, addresses[r]) << "row " << r;
        EXPECT_EQ(s.m_strName + ' ' + s.m_strPort, expected[r].section(' ', 0, 1)) << "row " << r;
        EXPECT_EQ(second.GetList()->GetItemText(r, Col::ColPort), s.m_strPort) << "row " << r;
    }
}

// Undo and redo bring an entry back with the result it had, or with none: a
// row never shows the result of a port it does not hold, in its cells, its
// copy or its export.
TEST_F(ServerViewTest, UndoAndRedoBringEachEntryBackWithItsOwnResult) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    const QStringList tested = {"198.18.5.1 80 Open +probes", "198.18.5.2 22 Closed +probes"};
    struct Case {
        const char* name;
        std::function<void()> act;
        QStringList after;  // after the change (and its test); undo gives back `tested`
    };
    const Case cases[] = {
        {"edit and test", [&] { Select(0); AnswerDialog("198.18.5.2", "81", true); view->OnEditServer(); },
         {"198.18.5.2 81 Closed +probes", tested[1]}},
        {"delete", [&] { Select(0); view->OnDeleteServer(); }, {tested[1]}},
        {"add and test", [&] { AnswerDialog("198.18.5.1", "8080", true); view->OnAddServer(); },
         {tested[0], tested[1], "198.18.5.1 8080 Open +probes"}},
        {"uncheck", [&] { list()->SetCheck(1, false); }, tested},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        doc.MutableServices().clear();
        Open({{"198.18.5.1", "80"}, {"198.18.5.2", "22"}});
        serverEdits::StackOf(doc).clear();
        view->RerunAllTests();
        ASSERT_TRUE(Finish());
        ASSERT_EQ(Shown(*list()), tested);

        c.act();
        ASSERT_TRUE(Finish());
        EXPECT_EQ(Shown(*list()), c.after);
        for (int round = 0; round < 2; ++round) {
            view->OnCommand(ids::kEditUndo);
            EXPECT_EQ(Shown(*list()), tested) << "undone";
            view->OnCommand(ids::kEditRedo);
            EXPECT_EQ(Shown(*list()), c.after) << "redone";
        }
        // Copy carries the row's own cells.
        Select(0);
        view->OnCommand(ids::kEditCopy);
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_NE(copied.indexOf(c.after[0].section(' ', 2, 2)), -1) << copied.toStdString();
    }
}

// The button stops a walk of several servers at once at once; its next step
// ends it, and the stopped worker winds down retired.
TEST_F(ServerViewTest, StopDuringAWalkOfSeveralServersAtOnce) {
    host.Settings().serversAtOnce = 3;
    Open({{"198.18.5.3", "80"}, {"198.18.5.3", "81"}, {"198.18.5.3", "82"}, {"198.18.5.3", "83"}});
    view->RerunAllTests();
    ASSERT_NE(view->GetWalkAtOnce(), nullptr);
    ASSERT_TRUE(waitFor([&] { return cell(2, Col::ColAddress) == QStringLiteral("198.18.5.3") || (view->OnTimer(100), false); }));
    EXPECT_TRUE(cell(3, Col::ColAddress).isEmpty()) << "three at once: the fourth waits its turn";
    view->GetRerunButton()->click();
    EXPECT_EQ(view->GetWalkAtOnce(), nullptr);
    EXPECT_EQ(host.message, QStringLiteral("Tests stopped"));
    EXPECT_EQ(button(), QStringLiteral("Rerun All Tests"));
    EXPECT_FALSE(host.progressShown);
    view->OnTimer(CTolvaneView::kWalkTimer);
    EXPECT_FALSE(view->IsSequenceRunning());
    EXPECT_EQ(host.message, QStringLiteral("Ready"));
    EXPECT_TRUE(waitFor([] { return RetiredTraceRuns::Collect() == 0; })) << "the stopped worker ends by itself";
}

namespace {

// A stored setting out of range (the settings file was edited) is named with
// the file and its range when a test or a trace is asked for, and nothing runs.
TEST_F(ServerViewTest, AStoredSettingOutOfRangeIsNamedAndNothingRuns) {
    struct Case {
        const char* name;
        std::function<void(TraceRequest&)> store;
        enum { Test, Trace, Walk } asked;
        const char* said;
    };
    const Case cases[] = {
        {"wait of a test", [](TraceRequest& s) { s.timeoutMs = 50; }, Case::Test, "ProbeWaitMs=50"},
        {"hops of a trace", [](TraceRequest& s) { s.hopCount = 100000; }, Case::Trace, "MaxHops=100000"},
        {"first TTL beyond the hops", [](TraceRequest& s) { s.firstTtl = 9; }, Case::Trace, "FirstTtl=9"},
        {"servers at once of a walk", [](TraceRequest& s) { s.serversAtOnce = 65; }, Case::Walk, "ParallelServers=65"},
    };
    const auto shown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("runMessage") && w->isVisible()) return qobject_cast<QMessageBox*>(w);
        return static_cast<QMessageBox*>(nullptr);
    };
    Open({{"198.18.5.1", "80"}});
    const TraceRequest good = host.Settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.Settings() = good;
        c.store(host.Settings());
        Select(0);
        if (c.asked == Case::Trace) view->OnStartTraceRoute();
        else if (c.asked == Case::Walk) view->RerunAllTests();
        else view->OnRunPortTest();
        QMessageBox* box = shown();
        ASSERT_TRUE(box);
        EXPECT_NE(box->text().indexOf(QString::fromLatin1(c.said)), -1) << box->text().toStdString();
        EXPECT_NE(box->text().indexOf(traceSettings::storeFileName()), -1) << box->text().toStdString();
        EXPECT_NE(box->text().indexOf(QStringLiteral("enter an integer between")), -1) << box->text().toStdString();
        box->button(QMessageBox::Ok)->click();
        EXPECT_FALSE(view->IsTestBusy());
        EXPECT_FALSE(view->GetPortTest());
        EXPECT_FALSE(view->GetOwnTraceWindow());
        EXPECT_TRUE(cell(0, Col::ColStatus).isEmpty()) << "nothing ran";
    }
}

// ---- finding and ordering ----

// The rows' names as the list shows them, top to bottom (hidden ones left out
// unless asked for).
QStringList ShownNames(CTraceResultListCtrl* list, bool hiddenToo = false) {
    QStringList names;
    for (int r = 0; r < list->GetItemCount(); ++r)
        if (hiddenToo || !list->topLevelItem(r)->isHidden()) names << list->GetItemText(r, CTolvaneView::ColName);
    return names;
}

QStringList EntryNames(const CTolvaneDoc& doc) {
    QStringList names;
    for (const CTCPService& s : doc.Services()) names << s.m_strName;
    return names;
}

void ClickHeader(CTraceResultListCtrl* list, int column) {
    QHeaderView* header = list->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

int RowNamed(CTraceResultListCtrl* list, const QString& name) {
    for (int r = 0; r < list->GetItemCount(); ++r)
        if (list->GetItemText(r, CTolvaneView::ColName) == name) return r;
    return -1;
}

// The file's order: .10 open on 80, .2 closed on 25, .9 open on 22, .1 open on 443.
const std::vector<Row> kFourServers = {
    {"198.18.5.10", "80"}, {"198.18.5.2", "25"}, {"198.18.5.9", "22"}, {"198.18.5.1", "443"}};

TEST_F(ServerViewTest, TheFilterShowsTheRowsWhoseHostAddressServiceOrStatusHoldsItsText) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    Open(kFourServers);
    view->RerunAllTests();
    ASSERT_TRUE(Finish());
    ASSERT_EQ(cell(1, Col::ColStatus), QStringLiteral("Closed"));
    struct Case {
        const char* text;
        QStringList shown;
    };
    const Case cases[] = {
        {"", {"198.18.5.10", "198.18.5.2", "198.18.5.9", "198.18.5.1"}},
        {"closed", {"198.18.5.2"}},                              // status
        {"OPEN", {"198.18.5.10", "198.18.5.9", "198.18.5.1"}},   // any case
        {"198.18.5.1", {"198.18.5.10", "198.18.5.1"}},           // host and address, in part
        {"smtp", {"198.18.5.2"}},                                // service
        {"443", {"198.18.5.1"}},                                 // port
        {"  closed ", {"198.18.5.2"}},                           // spaces around
        {"nothing here", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        view->GetFilter()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(ShownNames(list()), c.shown);
        EXPECT_EQ(EntryNames(doc), ShownNames(list(), true)) << "filtering hides rows, it moves none";
    }

    // A selected row the filter hides is let go: no command acts on a row out of sight.
    view->GetFilter()->clear();
    Select(0);
    ASSERT_TRUE(Enabled(ids::kEditServer));
    view->GetFilter()->setText(QStringLiteral("closed"));
    EXPECT_EQ(list()->GetFirstSelectedRow(), -1);
    EXPECT_FALSE(Enabled(ids::kEditServer));
    EXPECT_FALSE(Enabled(ids::kDeleteServer));

    // Ctrl+F goes to the field from the list; Escape clears it, and in an
    // empty field goes back to the list.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(view->GetFilter()->hasFocus());
    QTest::keyClick(view->GetFilter(), Qt::Key_Escape);
    EXPECT_TRUE(view->GetFilter()->text().isEmpty());
    EXPECT_EQ(ShownNames(list()).size(), 4);
    QTest::keyClick(view->GetFilter(), Qt::Key_Escape);
    EXPECT_TRUE(list()->hasFocus());
}

// A click on a header sorts by that column, a second reverses, a third
// restores the file's order; numbers and addresses sort as numbers, empty
// cells last, ties in the file's order. The document and its saved file keep
// the file's order throughout.
TEST_F(ServerViewTest, AHeaderClickSortsTheRowsAndTheFileKeepsItsOrder) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    struct Case {
        const char* name;
        int column;
        int clicks;
        QStringList shown;
    };
    const QStringList file = {"198.18.5.10", "198.18.5.2", "198.18.5.9", "198.18.5.1"};
    const Case cases[] = {
        {"name", Col::ColName, 1, {"198.18.5.1", "198.18.5.2", "198.18.5.9", "198.18.5.10"}},
        {"name, reversed", Col::ColName, 2, {"198.18.5.10", "198.18.5.9", "198.18.5.2", "198.18.5.1"}},
        {"name, third click", Col::ColName, 3, file},
        {"port", Col::ColPort, 1, {"198.18.5.9", "198.18.5.2", "198.18.5.10", "198.18.5.1"}},
        {"status", Col::ColStatus, 1, {"198.18.5.2", "198.18.5.10", "198.18.5.9", "198.18.5.1"}},
        {"status, reversed", Col::ColStatus, 2, {"198.18.5.10", "198.18.5.9", "198.18.5.1", "198.18.5.2"}},
        {"unchecked row's empty status last", Col::ColStatus, 1, {"198.18.5.2", "198.18.5.10", "198.18.5.1", "198.18.5.9"}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        doc.MutableServices().clear();
        std::vector<Row> rows = kFourServers;
        if (c.name == std::string("unchecked row's empty status last")) rows[2].checked = false;
        Open(rows);
        view->RerunAllTests();
        EXPECT_FALSE(view->OnHeaderClicked(c.column)) << "a walk goes down the rows as they stand";
        ASSERT_TRUE(Finish());
        for (int i = 0; i < c.clicks; ++i) ClickHeader(list(), c.column);
        EXPECT_EQ(ShownNames(list()), c.shown);
        EXPECT_EQ(view->GetSortColumn(), c.clicks == 3 ? -1 : c.column);
        EXPECT_EQ(list()->header()->sortIndicatorSection(), c.clicks == 3 ? -1 : c.column);
        EXPECT_EQ(EntryNames(doc), file);
        EXPECT_FALSE(doc.IsModified()) << "sorting is no edit";
        // Each row keeps its own results.
        const int two = RowNamed(list(), "198.18.5.2");
        EXPECT_EQ(cell(two, Col::ColStatus), QStringLiteral("Closed"));
        EXPECT_EQ(cell(two, Col::ColPort), QStringLiteral("25"));
    }
    const QString path = dir.filePath("sorted.srt");
    ASSERT_TRUE(doc.Save(path, nullptr));
    CTolvaneDoc reread;
    ASSERT_TRUE(reread.Load(path, nullptr));
    EXPECT_EQ(EntryNames(reread), file) << "a save writes the file's order";
}

// Sorted by name, reversed, and filtered to the rows holding "2" (.9 on 22 and
// .2 on 25): the row the user selected is the entry every command acts on.
TEST_F(ServerViewTest, CommandsActOnTheSelectedRowsEntryInASortedFilteredList) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    struct Case {
        const char* name;
        std::function<void()> act;
        QStringList entries;  // the document's afterwards
        QStringList shown;    // the list's afterwards
    };
    DialogSeen seen;
    const Case cases[] = {
        {"edit", [&] { AnswerDialog("198.18.5.7", "22", true, &seen); view->OnEditServer(); },
         {"198.18.5.10", "198.18.5.2", "198.18.5.7", "198.18.5.1"}, {"198.18.5.7", "198.18.5.2"}},
        {"delete", [&] { view->OnDeleteServer(); }, {"198.18.5.10", "198.18.5.2", "198.18.5.1"}, {"198.18.5.2"}},
        {"undo of a delete", [&] { view->OnDeleteServer(); view->OnCommand(ids::kEditUndo); },
         {"198.18.5.10", "198.18.5.2", "198.18.5.9", "198.18.5.1"}, {"198.18.5.9", "198.18.5.2"}},
        {"add finds its sorted place", [&] { AnswerDialog("198.18.5.5", "22", true); view->OnAddServer(); },
         {"198.18.5.10", "198.18.5.2", "198.18.5.9", "198.18.5.1", "198.18.5.5"},
         {"198.18.5.9", "198.18.5.5", "198.18.5.2"}},
        {"port test", [&] { view->OnRunPortTest(); }, {"198.18.5.10", "198.18.5.2", "198.18.5.9", "198.18.5.1"},
         {"198.18.5.9", "198.18.5.2"}},
        {"check box", [&] { list()->SetCheck(RowNamed(list(), "198.18.5.9"), false); },
         {"198.18.5.10", "198.18.5.2", "198.18.5.9", "198.18.5.1"}, {"198.18.5.9", "198.18.5.2"}},
        {"trace", [&] { view->OnStartTraceRoute(); }, {"198.18.5.10", "198.18.5.2", "198.18.5.9", "198.18.5.1"},
         {"198.18.5.9", "198.18.5.2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        doc.MutableServices().clear();
        seen = {};
        Open(kFourServers);
        ClickHeader(list(), Col::ColName);
        ClickHeader(list(), Col::ColName);
        view->GetFilter()->setText(QStringLiteral("2"));
        ASSERT_EQ(ShownNames(list()), (QStringList{"198.18.5.9", "198.18.5.2"}));
        const int row = RowNamed(list(), "198.18.5.9");
        ASSERT_EQ(row, 1) << "the row of the third entry";
        Select(row);
        c.act();
        ASSERT_TRUE(Finish());
        EXPECT_EQ(EntryNames(doc), c.entries);
        EXPECT_EQ(ShownNames(list()), c.shown);
        if (c.name == std::string("edit")) {
            EXPECT_EQ(seen.shownHost, QStringLiteral("198.18.5.9"));
            EXPECT_EQ(doc.Services()[2].m_strPort, QStringLiteral("22"));
        }
        if (c.name == std::string("port test") || c.name == std::string("edit")) {
            const int tested = RowNamed(list(), QString(doc.Services()[2].m_strName));
            EXPECT_EQ(cell(tested, Col::ColStatus), QStringLiteral("Open"));
            EXPECT_EQ(doc.Services()[2].m_strAddress, doc.Services()[2].m_strName) << "the entry took its address";
            EXPECT_TRUE(cell(RowNamed(list(), "198.18.5.2"), Col::ColStatus).isEmpty());
            EXPECT_TRUE(doc.Services()[1].m_strAddress.isEmpty());
        }
        if (c.name == std::string("check box")) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(doc.Services()[i].m_bEnabled, i != 2) << i;
        }
        if (c.name == std::string("add finds its sorted place")) {
            EXPECT_EQ(list()->GetFirstSelectedRow(), RowNamed(list(), "198.18.5.5"));
        }
        if (c.name == std::string("trace")) {
            QPointer<TraceOutput> window = view->GetOwnTraceWindow();
            ASSERT_TRUE(window);
            EXPECT_EQ(window->GetRequest().host, "198.18.5.9");
            ASSERT_TRUE(waitFor([&] { return !window->IsTraceRunning(); }, 15000));
            window->DeleteTrace();
            EXPECT_TRUE(waitFor([&] { return host.GetTracePane()->GetTraceCount() == 0; }));
        }
    }
}

// "Keep Sorted Order" makes the order the list is sorted in the document's,
// hidden rows in their sorted places, as one edit that Undo takes back.
TEST_F(ServerViewTest, KeepSortedOrderSavesTheSortedOrderAndUndoBringsBackTheFiles) {
    enginetest::ManualClock clock;
    host.clock = &clock;
    struct Case {
        const char* name;
        int column;
        int clicks;
        const char* filter;
        QStringList kept;
    };
    const QStringList file = {"198.18.5.10", "198.18.5.2", "198.18.5.9", "198.18.5.1"};
    const Case cases[] = {
        {"name", Col::ColName, 1, "", {"198.18.5.1", "198.18.5.2", "198.18.5.9", "198.18.5.10"}},
        {"port, reversed, .1 and .10 hidden", Col::ColPort, 2, "2", {"198.18.5.1", "198.18.5.10", "198.18.5.2", "198.18.5.9"}},
        {"status", Col::ColStatus, 1, "", {"198.18.5.2", "198.18.5.10", "198.18.5.9", "198.18.5.1"}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        doc.MutableServices().clear();
        Open(kFourServers);
        serverEdits::StackOf(doc).clear();
        doc.SetModifiedFlag(false);
        CTolvaneView second(doc, host);  // Window > New Window, in the file's order
        second.OnInitialUpdate();
        EXPECT_FALSE(Enabled(ids::kKeepSortedOrder)) << "the list is in the file's order";
        view->RerunAllTests();
        ASSERT_TRUE(Finish());
        for (int i = 0; i < c.clicks; ++i) ClickHeader(list(), c.column);
        view->GetFilter()->setText(QString::fromUtf8(c.filter));
        view->RerunAllTests();
        EXPECT_FALSE(Enabled(ids::kKeepSortedOrder)) << "a walk goes down the rows as they stand";
        ASSERT_TRUE(Finish());
        ASSERT_TRUE(Enabled(ids::kKeepSortedOrder));
        const QStringList shown = ShownNames(list());

        ASSERT_TRUE(view->OnCommand(ids::kKeepSortedOrder));
        EXPECT_EQ(EntryNames(doc), c.kept);
        EXPECT_EQ(ShownNames(list(), true), c.kept);
        EXPECT_EQ(ShownNames(list()), shown) << "the filter still hides what it hid";
        EXPECT_EQ(ShownNames(second.GetList()), c.kept) << "the other view follows the document";
        EXPECT_EQ(view->GetSortColumn(), -1);
        EXPECT_EQ(list()->header()->sortIndicatorSection(), -1) << "the window's order is the file's now";
        EXPECT_FALSE(Enabled(ids::kKeepSortedOrder));
        EXPECT_TRUE(doc.IsModified());
        EXPECT_EQ(cell(RowNamed(list(), "198.18.5.2"), Col::ColStatus), QStringLiteral("Closed")) << "results stay with their rows";

        const QString path = dir.filePath(QStringLiteral("kept%1.srt").arg(c.column));
        ASSERT_TRUE(doc.Save(path, nullptr));
        CTolvaneDoc reread;
        ASSERT_TRUE(reread.Load(path, nullptr));
        EXPECT_EQ(EntryNames(reread), c.kept) << "Save writes the order kept";

        ASSERT_TRUE(Enabled(ids::kEditUndo));
        view->OnCommand(ids::kEditUndo);
        EXPECT_EQ(EntryNames(doc), file) << "one undo brings back the file's order";
        EXPECT_EQ(ShownNames(list(), true), file);
        EXPECT_EQ(ShownNames(second.GetList()), file);
        EXPECT_TRUE(doc.IsModified()) << "the file on disk holds the order kept";
        EXPECT_EQ(cell(RowNamed(list(), "198.18.5.2"), Col::ColStatus), QStringLiteral("Closed"));
        second.OnCommand(ids::kEditRedo);
        EXPECT_EQ(EntryNames(doc), c.kept);
        EXPECT_EQ(ShownNames(list(), true), c.kept);
        EXPECT_FALSE(doc.IsModified()) << "back at what was saved";
    }
    // Kept from another window while this one walks: this one's rows stand
    // still for the walk, and take the new order once it is over.
    view.reset();
    doc.MutableServices().clear();
    Open(kFourServers);
    {
        CTolvaneView second(doc, host);
        second.OnInitialUpdate();
        view->RerunAllTests();
        ASSERT_TRUE(view->IsTestBusy());
        ClickHeader(second.GetList(), Col::ColName);
        second.OnCommand(ids::kKeepSortedOrder);
        const QStringList byName = {"198.18.5.1", "198.18.5.2", "198.18.5.9", "198.18.5.10"};
        EXPECT_EQ(EntryNames(doc), byName);
        EXPECT_EQ(ShownNames(list()), file) << "the walk goes down the rows as they stood";
        ASSERT_TRUE(Finish());
        EXPECT_TRUE(waitFor([&] { return ShownNames(list()) == byName; }));
        EXPECT_EQ(cell(RowNamed(list(), "198.18.5.2"), Col::ColStatus), QStringLiteral("Closed"));
    }
    // Sorted into the order the file has already: the indicator goes, no edit is made.
    view.reset();
    doc.MutableServices().clear();
    Open({{"198.18.5.1", "80"}, {"198.18.5.2", "25"}});
    serverEdits::StackOf(doc).clear();
    doc.SetModifiedFlag(false);
    ClickHeader(list(), Col::ColName);
    ASSERT_TRUE(Enabled(ids::kKeepSortedOrder));
    view->OnCommand(ids::kKeepSortedOrder);
    EXPECT_EQ(list()->header()->sortIndicatorSection(), -1);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(serverEdits::StackOf(doc).canUndo());
}

}  // namespace
