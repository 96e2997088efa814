// The frame's rules: placement on a given screen, minimum width, the looks and
// their persistence, the status bar panes, and command routing.
#include <functional>

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QPointer>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTest>

#include "AppFixture.h"
#include "app/ApplicationLook.h"
#include "app/CHyperlinkCaptionBar.h"
#include "app/CMainFrame.h"
#include "app/CRibbonBar.h"
#include "app/FrameViewHost.h"
#include "servers/view/CTolvaneView.h"
#include "settings/TraceSettings.h"
#include "shell/Resource.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/TraceWindowSetup.h"
#include "tests/traceview/TestEvents.h"
#include "traceview/COutputWnd.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/HistoryWindow.h"
#include "traceview/TraceOutput.h"

namespace {

TEST(FrameGeometry, PlacementOnAGivenScreen) {
    struct Case {
        QSize screen;
        QRect frame;
        int paneHeight;
    };
    const Case cases[] = {
        {{1280, 1024}, {244, 112, 792, 800}, 400},
        {{1024, 768}, {116, 0, 792, 768}, 256},
        {{1920, 800}, {564, 0, 792, 800}, 266},
        {{1920, 1200}, {564, 200, 792, 800}, 400},
        // Narrower than the frame: the division truncates toward zero.
        {{639, 480}, {-76, 0, 792, 480}, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen.width());
        EXPECT_EQ(InitialFrameGeometry(c.screen), c.frame);
        EXPECT_EQ(InitialTracePaneHeight(c.screen.height()), c.paneHeight);
    }
}

class FrameTest : public AppTest {};

TEST_F(FrameTest, OpensByTheRuleAndStaysAtLeast788Wide) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = m_app->GetMainFrame();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(frame->geometry(), InitialFrameGeometry(screen));
    EXPECT_EQ(frame->windowTitle(), "Marrowby Tolvane");
    EXPECT_GE(frame->minimumWidth(), CMainFrame::kMinimumWidth);
    frame->resize(500, frame->height());
    EXPECT_GE(frame->width(), 788);
    // The document's name never joins the frame's title.
    EXPECT_EQ(frame->windowTitle(), "Marrowby Tolvane");
}

// The window, with the frame the window manager puts around it, starts inside
// the screen's free area: its title bar can be reached to move it. (ctest also
// runs this on a 1366 × 768 screen and on a 2732 × 1536 one at twice the scale,
// both with window frames: see tests/app/screens.)
TEST_F(FrameTest, TheWholeWindowStartsOnTheScreen) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = m_app->GetMainFrame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    const QRect area = frame->screen()->availableGeometry();
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.contains(frame->frameGeometry()); }))
        << "frame " << frame->frameGeometry().top() << "," << frame->frameGeometry().left() << " "
        << frame->frameGeometry().width() << "x" << frame->frameGeometry().height() << " on " << area.width() << "x"
        << area.height();
}

TEST(FrameGeometry, FittingOnTheScreenKeepsTheFrameInside) {
    const QMargins titled(4, 28, 4, 4);  // a window manager's title bar and borders
    struct Case {
        const char* what;
        QRect window, area;
        QMargins frame;
        QRect fitted;
    };
    const Case cases[] = {
        {"inside already", {100, 100, 792, 500}, {0, 0, 1366, 768}, titled, {100, 100, 792, 500}},
        {"as high as the screen", {287, 0, 792, 768}, {0, 0, 1366, 768}, titled, {287, 28, 792, 736}},
        {"below a top panel", {287, 0, 792, 768}, {0, 32, 1366, 736}, titled, {287, 60, 792, 704}},
        {"past the right edge", {1000, 50, 792, 600}, {0, 0, 1366, 768}, titled, {570, 50, 792, 600}},
        {"wider than the screen", {-54, 0, 792, 384}, {0, 0, 683, 384}, {}, {0, 0, 683, 384}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FitOnScreen(c.window, c.area, c.frame), c.fitted);
    }
}

// The window's layout comes back at the next start: frame geometry, the pane's
// height, the banner, the server list's column widths; a stored frame that does
// not fit today's screen gives way to the first-start rule.
TEST_F(FrameTest, LayoutIsRememberedWhereItFits) {
    RegisterServerListView();
    const QString list = WriteList("layout.srt", {{true, "web1", "10.0.0.5", "http", "80"}});
    struct Case {
        const char* name;
        QSize stored;  // a frame size written over what the first run left; empty keeps it
        bool remembered;
    };
    const Case cases[] = {
        {"remembered", {}, true},
        {"larger than the screen", {4000, 3000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        traceSettings::openStore()->clear();
        ASSERT_TRUE(Start({list}));
        CMainFrame* frame = m_app->GetMainFrame();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect chosen(screen.left() + 3, screen.top(), CMainFrame::kMinimumWidth + 4, frame->minimumSizeHint().height() + 20);
        frame->setGeometry(chosen);
        frame->resizeDocks({frame->GetTracePane()}, {150}, Qt::Vertical);
        QApplication::processEvents();
        const int pane = frame->GetTracePane()->height();
        commands::send(ids::kViewCaptionBar);
        auto* view = dynamic_cast<CTolvaneView*>(m_app->GetDocTemplate()->GetActiveView());
        ASSERT_NE(view, nullptr);
        view->GetList()->setColumnWidth(0, 222);
        Exit();
        m_app.reset();
        if (!c.stored.isEmpty()) traceSettings::openStore()->setValue("Layout/Frame", QRect(QPoint(0, 0), c.stored));

        ASSERT_TRUE(Start({list}));
        frame = m_app->GetMainFrame();
        QApplication::processEvents();
        // The offscreen platform adds a 2-pixel frame of its own when a window shows.
        auto near = [](const QRect& a, const QRect& b) {
            return std::abs(a.left() - b.left()) <= 4 && std::abs(a.top() - b.top()) <= 4 &&
                   std::abs(a.right() - b.right()) <= 4 && std::abs(a.bottom() - b.bottom()) <= 4;
        };
        const QRect rule = InitialFrameGeometry(QGuiApplication::primaryScreen()->geometry().size());
        EXPECT_TRUE(near(frame->geometry(), c.remembered ? chosen : rule))
            << frame->geometry().y() << " " << frame->geometry().height();
        if (c.remembered) {
            EXPECT_NEAR(frame->GetTracePane()->height(), pane, 4);
        }
        EXPECT_FALSE(frame->GetCaptionBar()->isVisibleTo(frame)) << "the banner stays hidden";
        view = dynamic_cast<CTolvaneView*>(m_app->GetDocTemplate()->GetActiveView());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetList()->columnWidth(0), 222);
        Exit();
        m_app.reset();
    }
}

// However the window is sized and the pane dragged, the server list keeps five
// rows in sight: the pane gives way, and the window stops shrinking.
TEST_F(FrameTest, TheServerListKeepsFiveRowsInSight) {
    RegisterServerListView();
    std::vector<CTCPService> rows;
    for (int i = 0; i < 12; ++i) rows.emplace_back(true, QStringLiteral("srv%1.lab").arg(i), "", "", "80");
    ASSERT_TRUE(Start({WriteList("twelve.srt", rows)}));
    CMainFrame* frame = m_app->GetMainFrame();
    frame->show();
    auto* view = dynamic_cast<CTolvaneView*>(m_app->GetDocTemplate()->GetActiveView());
    ASSERT_NE(view, nullptr);
    CTraceResultListCtrl* list = view->GetList();
    struct Case {
        const char* name;
        int frameHeight;
        int paneHeight;
    };
    const Case cases[] = {
        {"as opened", 0, 0},
        {"pane dragged high", 0, 2000},
        {"window made low", 300, 0},
        {"both", 300, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.frameHeight) frame->resize(frame->width(), c.frameHeight);
        if (c.paneHeight) frame->resizeDocks({frame->GetTracePane()}, {c.paneHeight}, Qt::Vertical);
        frame->UpdateCommandUI();
        QApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->viewport()->rect().contains(list->GetCellRect(4, 0)); }, 2000))
            << "list viewport " << list->viewport()->height() << " px";
    }
}

// A new frame reads the stored look; choosing one stores it at once.
// Server lists dropped on the window open as Open... opens them; a drag with
// none among its files is refused, and a file that is no list is told.
TEST_F(FrameTest, ServerListsDroppedOnTheWindowOpen) {
    const std::vector<CTCPService> rows = {CTCPService(true, "198.18.5.1", "", "http", "80")};
    const QString lab = WriteList("lab.srt", rows);
    const QString upper = WriteList("WEB.SRT", rows);
    const QString notes = m_files->filePath("notes.txt");
    const QString broken = m_files->filePath("broken.srt");
    for (const QString& path : {notes, broken}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a server list");
    }
    const auto local = [](const QString& path) { return QUrl::fromLocalFile(path); };
    struct Case {
        const char* what;
        QList<QUrl> urls;
        bool taken;         // the drag is accepted
        QStringList opened;  // the titles of the windows it added
        int errors;
    };
    const Case cases[] = {
        {"one list", {local(lab)}, true, {"lab.srt"}, 0},
        {"lists among other files", {local(upper), local(notes), local(lab)}, true, {"WEB.SRT", "lab.srt"}, 0},
        {"the same list twice", {local(lab), local(lab)}, true, {"lab.srt"}, 0},
        {"no list at all", {local(notes)}, false, {}, 0},
        {"a list on another machine", {QUrl("http://198.18.0.1/lab.srt")}, false, {}, 0},
        {"a file that is no list", {local(broken)}, true, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_errors.clear();
        ASSERT_TRUE(Start());
        CMainFrame* frame = m_app->GetMainFrame();
        EXPECT_TRUE(frame->acceptDrops());
        const int before = static_cast<int>(frame->GetMdiArea()->subWindowList().size());
        QMimeData mime;
        mime.setUrls(c.urls);
        const QPoint at = frame->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &enter);
        EXPECT_EQ(enter.isAccepted(), c.taken);
        if (c.taken) {
            QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(frame, &drop);
        }
        const QList<QMdiSubWindow*> windows = frame->GetMdiArea()->subWindowList();
        QStringList added;
        for (int i = before; i < windows.size(); ++i) added << windows[i]->windowTitle().remove("[*]");
        EXPECT_EQ(added, c.opened);
        EXPECT_EQ(m_errors.size(), c.errors) << m_errors.join(" | ").toStdString();
        Exit();
        m_app.reset();
    }
}

TEST_F(FrameTest, LookChoiceSurvivesARestart) {
    struct Case {
        unsigned chosen;  // 0: none chosen
        unsigned expected;
        const char* style;
    };
    const Case cases[] = {
        {0, 216, "Fusion"},
        {213, 213, "Fusion"},
        {210, 210, "Windows"},
        {217, 217, "Fusion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        traceSettings::openStore()->clear();
        ASSERT_TRUE(Start());
        EXPECT_EQ(m_app->m_applicationLook, 216u);
        if (c.chosen) commands::send(static_cast<int>(c.chosen));
        // The document window stays the active one through the change of look.
        EXPECT_NE(m_app->GetMainFrame()->MDIGetActive(), nullptr);
        EXPECT_TRUE(commands::query(ids::kAddServer).enabled);
        Exit();
        m_app.reset();

        ASSERT_TRUE(Start());
        CMainFrame* frame = m_app->GetMainFrame();
        EXPECT_EQ(m_app->m_applicationLook, c.expected);
        EXPECT_EQ(QApplication::style()->name().toLower(), QString(c.style).toLower());
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), looks::Palette(c.expected).color(QPalette::Window));
        // The radio mark sits on the look in use, and only there.
        frame->UpdateCommandUI();
        for (int id = ids::kLookWindows2000; id <= ids::kLookAqua; ++id)
            EXPECT_EQ(frame->GetCommandAction(id)->isChecked(), static_cast<unsigned>(id) == c.expected) << id;
        Exit();
        m_app.reset();
    }
}

// The looks are one choice: the menu marks the current one with a radio mark,
// which menus draw for the actions of one exclusive group.
TEST_F(FrameTest, LooksAreOneExclusiveChoice) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = m_app->GetMainFrame();
    const QActionGroup* group = frame->GetCommandAction(ids::kLookBlack)->actionGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isExclusive());
    for (int id = ids::kLookWindows2000; id <= ids::kLookAqua; ++id)
        EXPECT_EQ(frame->GetCommandAction(id)->actionGroup(), group) << id;
    frame->GetCommandAction(ids::kLookSilver)->trigger();
    EXPECT_EQ(m_app->m_applicationLook, static_cast<unsigned>(ids::kLookSilver));
    for (int id = ids::kLookWindows2000; id <= ids::kLookAqua; ++id)
        EXPECT_EQ(frame->GetCommandAction(id)->isChecked(), id == ids::kLookSilver) << id;
}

TEST_F(FrameTest, StatusBarPanes) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = m_app->GetMainFrame();
    EXPECT_EQ(frame->GetMessageText(), "Ready");
    frame->SetMessageText("Connecting to web1 on port [80]");
    EXPECT_EQ(frame->findChild<QLabel*>("messagePane")->text(), "Connecting to web1 on port [80]");

    QProgressBar* progress = frame->GetProgressPane();
    EXPECT_EQ(frame->findChild<QWidget*>("progressPane")->width(), 80);
    EXPECT_FALSE(progress->isVisible());
    frame->EnablePaneProgressBar(3);
    frame->SetPaneProgress(2);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->maximum(), 3);
    EXPECT_EQ(progress->value(), 2);
    EXPECT_FALSE(progress->isTextVisible());
    frame->DisablePaneProgressBar();
    EXPECT_FALSE(progress->isVisible());
}

// A test that ended without all its results leaves the bar shown; the next
// test's count must not start from that position.
TEST_F(FrameTest, EnablingTheProgressBarStartsItEmpty) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = m_app->GetMainFrame();
    QProgressBar* progress = frame->GetProgressPane();
    frame->EnablePaneProgressBar(3);
    frame->SetPaneProgress(1);
    frame->EnablePaneProgressBar(3);
    EXPECT_TRUE(progress->isVisibleTo(frame));
    EXPECT_EQ(progress->value(), 0);
    frame->SetPaneProgress(2);
    EXPECT_EQ(progress->value(), 2);
}

// A command's prompt shown while the pointer rests on its button gives way to
// a text the program sets: both share the message pane, and only one is drawn.
TEST_F(FrameTest, SetTextReplacesAShownPrompt) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = m_app->GetMainFrame();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    QStatusBar* bar = frame->statusBar();
    auto* message = frame->findChild<QLabel*>("messagePane");
    bar->showMessage("Rerun Port Open tests for all servers");
    ASSERT_FALSE(message->isVisible());

    frame->SetMessageText("Connecting to web1 on port [80]");
    EXPECT_TRUE(bar->currentMessage().isEmpty());
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(frame->GetMessageText(), "Connecting to web1 on port [80]");
}

// A command's prompt, shown while the pointer was on its element, goes once the
// command has run, however it was chosen.
TEST_F(FrameTest, PromptsGoOnceTheirCommandHasRun) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = m_app->GetMainFrame();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    QAbstractButton* banner = nullptr;
    for (CRibbonPanel* panel : frame->GetRibbonBar()->GetCategories().front()->GetPanels())
        for (const RibbonElement& e : panel->GetElements())
            if (e.id == ids::kViewCaptionBar) banner = qobject_cast<QAbstractButton*>(e.widget);
    ASSERT_NE(banner, nullptr);
    QStatusBar* bar = frame->statusBar();
    struct Case {
        const char* how;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a click on the element", [&] { QTest::mouseClick(banner, Qt::LeftButton); }},
        {"its action", [&] { frame->GetCommandAction(ids::kViewCaptionBar)->trigger(); }},
        {"a command sent from below", [] { commands::send(ids::kViewCaptionBar); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // As the pointer on the element shows it.
        QStatusTipEvent tip(banner->statusTip());
        QApplication::sendEvent(banner, &tip);
        ASSERT_EQ(bar->currentMessage(), banner->statusTip());
        ASSERT_FALSE(bar->currentMessage().isEmpty());
        c.run();
        EXPECT_TRUE(bar->currentMessage().isEmpty()) << bar->currentMessage().toStdString();
    }
}

TEST_F(FrameTest, CommandsSentFromBelowReachTheFrame) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = m_app->GetMainFrame();
    CHyperlinkCaptionBar* bar = frame->GetCaptionBar();
    ASSERT_TRUE(bar->isVisible());
    commands::send(ids::kViewCaptionBar);
    EXPECT_FALSE(bar->isVisible());
    commands::send(ids::kViewCaptionBar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->GetUrl(), CHyperlinkCaptionBar::DefaultUrl());

    // The trace pane is docked at the bottom with its caption.
    EXPECT_EQ(frame->dockWidgetArea(frame->GetTracePane()), Qt::BottomDockWidgetArea);
    EXPECT_EQ(frame->GetTracePane()->windowTitle(), "TCP Trace Route Details");

    // What no one handles stays disabled and does nothing.
    EXPECT_FALSE(commands::query(ids::kEditUndo).enabled);
    EXPECT_TRUE(commands::query(ids::kAddServer).enabled);
}

// File → Open History… asks for the file and opens its window over the frame.
TEST_F(FrameTest, OpenHistoryShowsTheFilesWindow) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = m_app->GetMainFrame();
    EXPECT_TRUE(commands::query(ids::kFileOpenHistory).enabled);
    testDialogs::DialogAnswers answers(HistoryWindow::FileFilter().section(QStringLiteral(";;"), 0, 0),
                                       QStringLiteral(TOLVANE_HISTORY_SAMPLE));
    commands::send(ids::kFileOpenHistory);
    EXPECT_TRUE(answers.dialogSeen);
    EXPECT_TRUE(answers.message.isEmpty()) << answers.message.toStdString();
    QPointer<HistoryWindow> window = frame->findChild<HistoryWindow*>();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->Targets()->count(), 3);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "a closed history window is freed";
}

// The frame's keys send their commands: a new list, a save of the active one,
// and the jump between the document and the trace pane.
TEST_F(FrameTest, AcceleratorsSendTheirCommands) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = m_app->GetMainFrame();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));

    QTest::keyClick(frame, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(m_app->GetDocTemplate()->GetDocumentCount(), 2);
    EXPECT_EQ(frame->MDIGetActive()->windowTitle().remove("[*]"), "Tolvane2");

    QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QFile::exists(m_files->filePath("Tolvane2.srt")));
    EXPECT_EQ(frame->MDIGetActive()->windowTitle().remove("[*]"), "Tolvane2.srt");

    frame->MDIGetActive()->widget()->setFocus();
    QTest::keyClick(frame, Qt::Key_F6);
    EXPECT_TRUE(frame->GetTracePane()->isAncestorOf(QApplication::focusWidget()));
    // The document window stays the active one beside the pane.
    EXPECT_NE(frame->MDIGetActive(), nullptr);
    EXPECT_TRUE(commands::query(ids::kAddServer).enabled);
    QTest::keyClick(frame, Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_TRUE(frame->MDIGetActive()->isAncestorOf(QApplication::focusWidget()));
}

// Once the frame is up and has settled (activation, focus in the pane), the
// document window is still the active one and its view's commands stay usable.
TEST_F(FrameTest, DocumentWindowStaysActiveBesideThePane) {
    RegisterServerListView();
    ASSERT_TRUE(Start({WriteList("one.srt", {{true, "web1", "10.0.0.5", "http", "80"}})}));
    CMainFrame* frame = m_app->GetMainFrame();
    QTest::qWait(300);
    frame->GetTracePane()->widget()->setFocus();
    QTest::qWait(50);
    ASSERT_NE(frame->MDIGetActive(), nullptr);
    EXPECT_NE(frame->GetActiveView(), nullptr);
    EXPECT_TRUE(commands::query(ids::kAddServer).enabled);
    Exit();
}

// A document window is the home of its view: closing it frees the view and the
// window, and the document goes with its last window.
TEST_F(FrameTest, ClosingADocumentWindowFreesItsViewAndItsDocument) {
    ASSERT_TRUE(Start({WriteList("one.srt", {{true, "web1", "10.0.0.5", "http", "80"}})}));
    CMainFrame* frame = m_app->GetMainFrame();
    ASSERT_EQ(frame->GetMdiArea()->subWindowList().size(), 1);
    QPointer<QMdiSubWindow> window = frame->MDIGetActive();
    ASSERT_FALSE(window.isNull());
    QPointer<QWidget> view = window->widget();
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(m_app->GetDocTemplate()->GetDocumentCount(), 1);
    QSignalSpy freed(window.data(), &QObject::destroyed);
    window->close();
    ASSERT_TRUE(freed.count() == 1 || freed.wait(10000)) << "the closed document window was kept";
    EXPECT_TRUE(view.isNull()) << "the view outlived its window";
    EXPECT_TRUE(frame->GetMdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(m_app->GetDocTemplate()->GetDocumentCount(), 0);
    EXPECT_EQ(frame->GetActiveView(), nullptr);
    Exit();
}

// Copy and Export go to the trace in the pane while the pane has the focus,
// and to the document window's view again once the focus is back there; a
// click on the ribbon moves no focus, so it exports what the user worked in.
TEST_F(FrameTest, CopyAndExportGoWhereTheFocusIs) {
    RegisterServerListView();
    ASSERT_TRUE(Start({WriteList("one.srt", {{true, "web1", "198.18.5.1", "http", "80"}})}));
    CMainFrame* frame = m_app->GetMainFrame();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    auto* view = dynamic_cast<CTolvaneView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    auto parts = tracewindow::MakeRunParts();
    TraceOutput* trace = frame->GetTracePane()->AddTrace("web1", "198.18.5.1", "http", "80", std::move(parts.sink), nullptr);
    ASSERT_NE(trace, nullptr);
    tracewindow::Connect(*trace, std::move(parts.queue), 250, QString());
    tracewindow::Feed(*trace, {testEvents::traceStarted(testEvents::ip(198, 18, 5, 1)), testEvents::hopStarted(1),
                               testEvents::reply(1, testEvents::ip(198, 18, 1, 1), 3, 0)});
    view->GetList()->SelectRow(0);

    const auto copied = [&](QWidget* focus) {
        focus->setFocus();
        QTest::qWait(20);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(frame, Qt::Key_C, Qt::ControlModifier);
        return QGuiApplication::clipboard()->text().section(QLatin1Char('\t'), 0, 0);
    };
    EXPECT_EQ(copied(trace->GetList()), "Hop");
    EXPECT_TRUE(commands::query(ids::kFileExport).enabled);
    EXPECT_EQ(copied(view->GetList()), "Name");
    EXPECT_TRUE(commands::query(ids::kFileExport).enabled);

    // A trace without rows has nothing to export, and says so while it has the focus.
    frame->GetTracePane()->AddTrace("web2", "198.18.5.2", "http", "80", nullptr, nullptr);
    frame->GetTracePane()->GetActiveTrace()->GetList()->setFocus();
    QTest::qWait(20);
    EXPECT_FALSE(commands::query(ids::kFileExport).enabled);
    Exit();
}

// A context menu of a window inside the frame shows each item as the routing
// chain says before the user can choose it.
TEST_F(FrameTest, ContextMenusShowTheRoutedState) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = m_app->GetMainFrame();
    QMenu menu(frame->MDIGetActive()->widget());
    QAction* add = menu.addAction("Add New Server...");
    add->setData(ids::kAddServer);
    QAction* edit = menu.addAction("Edit...");
    edit->setData(ids::kEditServer);
    add->setEnabled(false);
    menu.popup(QPoint(10, 10));
    EXPECT_TRUE(add->isEnabled());    // the view handles it
    EXPECT_FALSE(edit->isEnabled());  // nobody does
    menu.hide();
}

// ".\UserImages.bmp" in the working folder gives the user images, 16 pixels
// each; a missing or oversized file is passed over.
TEST_F(FrameTest, UserImagesFromTheWorkingFolder) {
    struct Case {
        const char* name;
        QSize size;  // empty: no file
        int images;
    };
    const Case cases[] = {
        {"no file", {}, 0},
        {"three images", {48, 16}, 3},
        {"larger than 819200 bytes", {16 * 1200, 16}, 0},
    };
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_files->path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("UserImages.bmp");
        if (!c.size.isEmpty()) {
            QImage strip(c.size, QImage::Format_RGB888);
            strip.fill(Qt::darkCyan);
            ASSERT_TRUE(strip.save("UserImages.bmp", "BMP"));
        }
        ASSERT_TRUE(Start());
        EXPECT_EQ(m_app->GetMainFrame()->GetUserImages().size(), c.images);
        Exit();
        m_app.reset();
    }
    QDir::setCurrent(previous);
}

}  // namespace
