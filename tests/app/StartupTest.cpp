// Start-up and exit: the command line, the settings written at exit, the
// recent-file list, the offer to save, and an exit while the catalogue loads.
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <unistd.h>

#include "AppFixture.h"
#include "app/CMainFrame.h"
#include "app/CRecentFileList.h"
#include "app/CRibbonBar.h"
#include "app/CTolvaneApp.h"
#include "app/FrameViewHost.h"
#include "servers/CTolvaneDoc.h"
#include "servers/view/CTolvaneView.h"
#include "settings/TraceSettings.h"
#include "shell/Resource.h"
#include "traceview/CSettingsDialog.h"
#include "traceview/CTraceResultListCtrl.h"

namespace {

class StartupTest : public AppTest {};

const std::vector<CTCPService> kRows = {
    {true, "web1", "10.0.0.5", "http", "80"},
    {false, "mail", "10.0.0.6", "smtp", "25"},
};

TEST_F(StartupTest, CommandLineDecidesTheFirstWindow) {
    struct Case {
        const char* name;
        QStringList arguments;
        bool starts;
        QString title;
        int rows;
    };
    const QString list = WriteList("lab.srt", kRows);
    const Case cases[] = {
        {"no argument", {}, true, "Tolvane1", 0},
        {"a list", {list}, true, "lab.srt", 2},
        {"toolkit options are not files", {"-reverse", list}, true, "lab.srt", 2},
        {"a missing file", {m_files->filePath("missing.srt")}, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_errors.clear();
        ASSERT_EQ(Start(c.arguments), c.starts);
        if (!c.starts) {
            EXPECT_EQ(m_errors.size(), 1);
            EXPECT_EQ(m_app->GetMainFrame(), nullptr);
            m_app.reset();
            continue;
        }
        CMainFrame* frame = m_app->GetMainFrame();
        ASSERT_EQ(frame->GetMdiArea()->subWindowList().size(), 1);
        QMdiSubWindow* first = frame->MDIGetActive();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->windowTitle().remove("[*]"), c.title);
        auto* view = qobject_cast<ListView*>(first->widget());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(static_cast<int>(view->GetRows().size()), c.rows);
        if (c.rows) {
            EXPECT_EQ(view->GetRows(), kRows);
        }
        Exit();
        m_app.reset();
    }
}

TEST_F(StartupTest, SettingsAreWrittenAtExit) {
    struct Case {
        const char* name;
        std::uint32_t hops, probes, reference;  // 0: left as loaded
        int writtenHops, writtenProbes, writtenReference;
    };
    const Case cases[] = {
        {"first start", 0, 0, 0, 30, 3, 250},
        {"changed while running", 12, 5, 900, 12, 5, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        traceSettings::openStore()->clear();
        ASSERT_TRUE(Start());
        EXPECT_EQ(m_app->m_traceSettings.hopCount, 30u);
        EXPECT_EQ(m_app->m_traceSettings.probesPerHop, 3u);
        EXPECT_EQ(m_app->m_traceSettings.referenceTimeMs, 250u);
        if (c.hops) {
            m_app->m_traceSettings.hopCount = c.hops;
            m_app->m_traceSettings.probesPerHop = c.probes;
            m_app->m_traceSettings.referenceTimeMs = c.reference;
        }
        // Nothing is written before the exit.
        EXPECT_FALSE(traceSettings::openStore()->contains("TraceSettings/MaxHops"));
        Exit();
        auto store = traceSettings::openStore();
        EXPECT_EQ(store->value("TraceSettings/MaxHops").toInt(), c.writtenHops);
        EXPECT_EQ(store->value("TraceSettings/PingsPerHop").toInt(), c.writtenProbes);
        EXPECT_EQ(store->value("TraceSettings/SlowResponseTime").toInt(), c.writtenReference);
        m_app.reset();
    }
}

// The dialog's check boxes show the stored choices, and what OK leaves in
// them is what the exit writes back.
TEST_F(StartupTest, TraceSettingsDialogShowsAndStoresTheStoredChoices) {
    struct Box {
        const char* key;   // under "TraceSettings"
        const char* name;  // the check box's object name
    };
    const Box boxes[] = {
        {"NumericHops", "numericHops"}, {"FastTrace", "fastTrace"}, {"Middleboxes", "middleboxes"},
        {"KeepOneFlow", "keepOneFlow"}, {"QuickTest", "quickTest"},
    };
    {
        auto store = traceSettings::openStore();
        store->clear();
        for (const Box& b : boxes) store->setValue(QStringLiteral("TraceSettings/%1").arg(b.key), true);
    }
    ASSERT_TRUE(Start());
    QStringList shown;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<CSettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll.stop();
        for (const Box& b : boxes) {
            auto* box = dialog->findChild<QCheckBox*>(QString::fromLatin1(b.name));
            if (!box) continue;
            if (box->isChecked()) shown << b.name;
            box->setChecked(false);
        }
        QMetaObject::invokeMethod(dialog->findChild<QPushButton*>("ok"), "click", Qt::QueuedConnection);
    });
    poll.start();
    EXPECT_TRUE(m_app->GetMainFrame()->OnCommand(ids::kTraceSettings));
    EXPECT_EQ(shown.join(", ").toStdString(), "numericHops, fastTrace, middleboxes, keepOneFlow, quickTest");
    Exit();
    auto store = traceSettings::openStore();
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.key);
        EXPECT_FALSE(store->value(QStringLiteral("TraceSettings/%1").arg(b.key)).toBool());
    }
    m_app.reset();
}

TEST_F(StartupTest, RootIsWarnedOfInTheStatusBar) {
    EXPECT_TRUE(CTolvaneApp::RootWarningText(1000).isEmpty());
    EXPECT_TRUE(CTolvaneApp::RootWarningShortText(1000).isEmpty());
    for (const QString& warning : {CTolvaneApp::RootWarningText(0), CTolvaneApp::RootWarningShortText(0)}) {
        EXPECT_NE(warning.indexOf("root"), -1);
        EXPECT_NE(warning.indexOf("tolvane-probe"), -1);
    }

    ASSERT_TRUE(Start());
    CMainFrame* frame = m_app->GetMainFrame();
    // The suite runs as root in CI and as a user at a desk: both ways are checked.
    EXPECT_EQ(frame->GetPermanentWarning(), CTolvaneApp::RootWarningShortText(geteuid()));
    // A status message does not wipe it.
    frame->SetMessageText("Ready");
    EXPECT_EQ(frame->GetPermanentWarning(), CTolvaneApp::RootWarningShortText(geteuid()));
    Exit();
    m_app.reset();
}

TEST(RecentFileList, KeepsFourMostRecentFirst) {
    struct Case {
        const char* name;
        QStringList added;
        QStringList kept;
    };
    const Case cases[] = {
        {"fewer than four", {"/a.srt", "/b.srt"}, {"/b.srt", "/a.srt"}},
        {"six", {"/1.srt", "/2.srt", "/3.srt", "/4.srt", "/5.srt", "/6.srt"},
         {"/6.srt", "/5.srt", "/4.srt", "/3.srt"}},
        {"reopened goes first, once", {"/1.srt", "/2.srt", "/3.srt", "/1.srt"}, {"/1.srt", "/3.srt", "/2.srt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecentFileList list(4);
        for (const QString& p : c.added) list.Add(p);
        EXPECT_EQ(list.GetPaths(), c.kept);
    }
}

TEST_F(StartupTest, RecentFilesSurviveARestartWithinTheirLimit) {
    QStringList opened;
    for (int i = 1; i <= 5; ++i) opened << WriteList(QStringLiteral("list%1.srt").arg(i), kRows);
    ASSERT_TRUE(Start());
    for (const QString& p : opened) ASSERT_NE(m_app->GetDocTemplate()->OpenDocumentFile(p), nullptr);
    Exit();
    m_app.reset();

    auto store = traceSettings::openStore();
    store->beginGroup(CRecentFileList::kSection);
    EXPECT_EQ(store->childKeys().size(), 4);
    store->endGroup();

    ASSERT_TRUE(Start());
    const QStringList expected = {opened[4], opened[3], opened[2], opened[1]};
    EXPECT_EQ(m_app->GetRecentFiles().GetPaths(), expected);
    // The File category lists them, and the first entry reopens the newest.
    CRibbonBar* ribbon = m_app->GetMainFrame()->GetRibbonBar();
    QTest::mousePress(ribbon->GetApplicationButton(), Qt::LeftButton);
    QTest::mouseRelease(ribbon->GetApplicationButton(), Qt::LeftButton);
    const auto recent = ribbon->GetMainCategory()->GetRecentButtons();
    ASSERT_EQ(recent.size(), 4);
    EXPECT_EQ(recent[0]->text(), "&1 list5.srt");
    QTest::mouseClick(recent[0], Qt::LeftButton);
    EXPECT_EQ(m_app->GetMainFrame()->MDIGetActive()->windowTitle().remove("[*]"), "list5.srt");
}

// Recent Documents follows the lists as they are opened, without a restart and
// however the menu is reached (here as the key tip shows it, no button press).
TEST_F(StartupTest, RecentDocumentsFollowListsAsTheyAreOpened) {
    ASSERT_TRUE(Start());
    CRibbonBar* ribbon = m_app->GetMainFrame()->GetRibbonBar();
    QStringList names;
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("opened%1.srt").arg(i);
        ASSERT_NE(m_app->GetDocTemplate()->OpenDocumentFile(WriteList(name, kRows)), nullptr);
        names.prepend(name);
        ribbon->ShowApplicationMenu();
        QStringList shown;
        for (QToolButton* b : ribbon->GetMainCategory()->GetRecentButtons()) shown << b->text().section(' ', 1);
        EXPECT_EQ(shown, names);
        ribbon->GetMainCategory()->hide();
    }
}

// The program runs in its data folder, which the user cannot write: the first
// Save As of a new list starts in the user's documents folder, later ones in
// the folder of the last list.
TEST_F(StartupTest, SaveAsStartsInAFolderTheUserCanWrite) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid() && QDir(home.path()).mkpath(QStringLiteral("Documents")));
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_DOCUMENTS_DIR");
    const QString dataFolder = QDir::currentPath();
    ASSERT_TRUE(Start());
    CDocTemplate* docs = m_app->GetDocTemplate();
    ASSERT_TRUE(docs->SaveActive(true));
    ASSERT_EQ(m_proposedSaves.size(), 1);
    EXPECT_EQ(QFileInfo(m_proposedSaves[0]).absolutePath(), QDir(home.path()).filePath(QStringLiteral("Documents")));
    EXPECT_FALSE(m_proposedSaves[0].startsWith(dataFolder + QLatin1Char('/'))) << m_proposedSaves[0].toStdString();

    // A list opened from another folder: a new list's Save As starts there.
    QTemporaryDir elsewhere;
    const QString other = elsewhere.filePath(QStringLiteral("elsewhere.srt"));
    ASSERT_TRUE(CTolvaneDoc::SaveRows(other, kRows));
    ASSERT_NE(docs->OpenDocumentFile(other), nullptr);
    ASSERT_NE(docs->OpenNewDocument(), nullptr);
    ASSERT_TRUE(docs->SaveActive(true));
    ASSERT_EQ(m_proposedSaves.size(), 2);
    EXPECT_EQ(QFileInfo(m_proposedSaves[1]).absolutePath(), QFileInfo(other).absolutePath());
    qputenv("HOME", oldHome);
}

// Closing a modified list asks; the answer decides.
TEST_F(StartupTest, ClosingAModifiedListOffersToSave) {
    struct Case {
        CDocTemplate::SaveAnswer answer;
        bool closes;
        bool written;
    };
    const Case cases[] = {
        {CDocTemplate::SaveAnswer::Cancel, false, false},
        {CDocTemplate::SaveAnswer::Discard, true, false},
        {CDocTemplate::SaveAnswer::Save, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        QFile::remove(m_files->filePath("Tolvane1.srt"));
        m_answer = c.answer;
        m_saveQuestions.clear();
        ASSERT_TRUE(Start());
        CMainFrame* frame = m_app->GetMainFrame();
        commands::send(ids::kAddServer);
        frame->close();
        EXPECT_EQ(m_saveQuestions, QStringList{"Tolvane1"});
        EXPECT_EQ(frame->isVisible(), !c.closes);
        EXPECT_EQ(QFile::exists(m_files->filePath("Tolvane1.srt")), c.written);
        if (c.written) {
            CTolvaneDoc doc;
            ASSERT_TRUE(doc.Load(m_files->filePath("Tolvane1.srt")));
            ASSERT_EQ(doc.Services().size(), 1u);
            EXPECT_EQ(doc.Services().front().m_strName, "added");
        }
        m_answer = CDocTemplate::SaveAnswer::Discard;
        Exit();
        m_app.reset();
    }
}

// The program as it ships: the server list view in the first window, the
// list named on the command line in it, and a clean exit.
TEST_F(StartupTest, TheServerListViewShowsTheListNamedOnTheCommandLine) {
    RegisterServerListView();
    const QString list = WriteList("lab.srt", kRows);
    ASSERT_TRUE(Start({list}));
    CMainFrame* frame = m_app->GetMainFrame();
    auto* view = dynamic_cast<CTolvaneView*>(m_app->GetDocTemplate()->GetActiveView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetRows(), kRows);
    auto* rows = frame->MDIGetActive()->findChild<CTraceResultListCtrl*>();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->GetItemCount(), 2);
    EXPECT_EQ(frame->MDIGetActive()->windowTitle().remove("[*]"), "lab.srt");
    Exit();
}

// Undo and Redo as the user reaches them: the quick-access row's buttons and
// the list's own menu, each taking back or redoing a deleted row.
TEST_F(StartupTest, UndoAndRedoFromTheQuickAccessRowAndTheListsMenu) {
    RegisterServerListView();
    ASSERT_TRUE(Start({WriteList("undo.srt", kRows)}));
    CMainFrame* frame = m_app->GetMainFrame();
    auto* rows = frame->MDIGetActive()->findChild<CTraceResultListCtrl*>();
    ASSERT_NE(rows, nullptr);
    const auto quickButton = [&](int id) -> QToolButton* {
        for (QToolButton* b : frame->GetRibbonBar()->findChildren<QToolButton*>())
            if (b->defaultAction() == frame->GetCommandAction(id)) return b;
        return nullptr;
    };
    const auto menuItem = [&](const QString& text) {
        const QRect cell = rows->GetCellRect(0, 0);
        QContextMenuEvent e(QContextMenuEvent::Mouse, cell.center(), rows->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(rows->viewport(), &e);
        QMenu* menu = rows->GetActiveMenu();
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                EXPECT_TRUE(a->isEnabled()) << text.toStdString();
                a->trigger();
            }
        menu->close();
    };
    struct Case {
        const char* how;
        std::function<void()> undo, redo;
    };
    const Case cases[] = {
        {"the quick-access row", [&] { QTest::mouseClick(quickButton(ids::kEditUndo), Qt::LeftButton); },
         [&] { QTest::mouseClick(quickButton(ids::kEditRedo), Qt::LeftButton); }},
        {"the list's menu", [&] { menuItem("&Undo\tCtrl+Z"); }, [&] { menuItem("&Redo\tCtrl+Shift+Z"); }},
    };
    ASSERT_NE(quickButton(ids::kEditUndo), nullptr);
    ASSERT_NE(quickButton(ids::kEditRedo), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        rows->SelectRow(0);
        commands::send(ids::kDeleteServer);
        ASSERT_EQ(rows->GetItemCount(), 1);
        frame->UpdateCommandUI();
        c.undo();
        EXPECT_EQ(rows->GetItemCount(), 2);
        frame->UpdateCommandUI();
        c.redo();
        EXPECT_EQ(rows->GetItemCount(), 1);
        frame->UpdateCommandUI();
        c.undo();
        ASSERT_EQ(rows->GetItemCount(), 2);
    }
    m_answer = CDocTemplate::SaveAnswer::Discard;
    Exit();
}

// Window > New Window: what the user changes in either window is the list's,
// shown in both and saved, whichever window saves it.
TEST_F(StartupTest, EditsInASecondWindowAreShownInBothAndSaved) {
    RegisterServerListView();
    const QString list = WriteList("two.srt", kRows);
    ASSERT_TRUE(Start({list}));
    CMainFrame* frame = m_app->GetMainFrame();
    auto* first = dynamic_cast<CTolvaneView*>(m_app->GetDocTemplate()->GetActiveView());
    ASSERT_NE(first, nullptr);
    commands::send(ids::kWindowNew);
    auto* second = dynamic_cast<CTolvaneView*>(m_app->GetDocTemplate()->GetActiveView());
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);

    second->GetList()->SetCheck(0, false);
    EXPECT_TRUE(frame->MDIGetActive()->isWindowModified()) << "a check box marks the list modified";
    second->GetList()->SelectRow(1);
    commands::send(ids::kDeleteServer);
    const std::vector<CTCPService> expected = {{false, "web1", "10.0.0.5", "http", "80"}};
    EXPECT_EQ(first->GetRows(), expected);

    commands::send(ids::kFileSave);
    CTolvaneDoc saved;
    ASSERT_TRUE(saved.Load(list));
    EXPECT_EQ(saved.Services(), expected);
    EXPECT_FALSE(frame->MDIGetActive()->isWindowModified());
    Exit();
}

// An exit called off at the second list leaves the first one modified and
// asked about again: answering "No" once does not lose it later.
TEST_F(StartupTest, CancelledExitAsksAgain) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = m_app->GetMainFrame();
    commands::send(ids::kAddServer);
    commands::send(ids::kFileNew);
    commands::send(ids::kAddServer);
    m_answers = {CDocTemplate::SaveAnswer::Discard, CDocTemplate::SaveAnswer::Cancel};
    frame->close();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(m_saveQuestions, (QStringList{"Tolvane1", "Tolvane2"}));

    m_saveQuestions.clear();
    frame->close();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(m_saveQuestions, (QStringList{"Tolvane1", "Tolvane2"}));
    Exit();
}

// The catalogue may still be loading when the user leaves: the exit stops the
// loader before the catalogue goes away.
TEST_F(StartupTest, LeavingWhileTheCatalogueLoads) {
    const QString previous = QDir::currentPath();
    QFile big(m_files->filePath("wellknownports.txt"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    QByteArray text;
    for (int i = 0; i < 400000; ++i) text += "service" + QByteArray::number(i) + "   " + QByteArray::number(i % 65535 + 1) + "/tcp   a service\n";
    big.write(text);
    big.close();
    ASSERT_TRUE(QDir::setCurrent(m_files->path()));

    ASSERT_TRUE(Start());
    EXPECT_TRUE(m_app->IsCatalogueLoading());
    Exit();
    m_app.reset();  // stops the loader, then frees the catalogue
    QDir::setCurrent(previous);
}

}  // namespace
