// The ribbon's surface: elements, texts and order, and that pressing an
// element runs its command through the routing chain.
#include <QAction>
#include <QCheckBox>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include "AppFixture.h"
#include "app/CMainFrame.h"
#include "app/CRibbonBar.h"
#include "shell/Resource.h"
#include "traceview/COutputWnd.h"

namespace {

using Kind = RibbonElement::Kind;

struct Expected {
    Kind kind;
    int id;
    const char* text;
};

void ExpectElements(const QList<RibbonElement>& actual, const std::vector<Expected>& expected,
                    const QString& where) {
    ASSERT_EQ(actual.size(), static_cast<qsizetype>(expected.size())) << where.toStdString();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(where.toStdString() + " element " + std::to_string(i));
        EXPECT_EQ(actual[i].kind, expected[i].kind);
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].text, QString::fromUtf8(expected[i].text));
    }
}

class RibbonTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(Start());
        frame = m_app->GetMainFrame();
        ribbon = frame->GetRibbonBar();
    }
    CMainFrame* frame = nullptr;
    CRibbonBar* ribbon = nullptr;
};

TEST_F(RibbonTest, ApplicationButtonOpensTheFileCategory) {
    QToolButton* button = ribbon->GetApplicationButton();
    EXPECT_EQ(button->toolTip(), "File");
    EXPECT_EQ(ribbon->GetApplicationKeyTip(), "f");
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_EQ(button->size(), QSize(45, 45));

    CRibbonMainCategory* file = ribbon->GetMainCategory();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetName(), "File");
    ExpectElements(file->GetElements(),
                   {{Kind::LargeButton, ids::kFileNew, "&New"},
                    {Kind::LargeButton, ids::kFileOpen, "&Open..."},
                    {Kind::LargeButton, ids::kFileOpenHistory, "Open &History..."},
                    {Kind::LargeButton, ids::kFileSave, "&Save"},
                    {Kind::LargeButton, ids::kFileSaveAs, "Save &As..."},
                    {Kind::LargeButton, ids::kFileExport, "E&xport..."},
                    {Kind::LargeButton, ids::kFileClose, "&Close"},
                    {Kind::SmallButton, ids::kAppExit, "E&xit"}},
                   "File");
    EXPECT_EQ(file->GetRecentCaption(), "Recent Documents");
    EXPECT_EQ(file->GetRecentWidth(), 300);

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(file->isVisible());
    file->hide();
}

TEST_F(RibbonTest, TolvaneCategoryHasItsPanelsInOrder) {
    ASSERT_EQ(ribbon->GetCategories().size(), 1);
    CRibbonCategory* category = ribbon->GetCategories().front();
    EXPECT_EQ(category->GetName(), "&Tolvane");

    struct Panel {
        const char* caption;
        const char* keyTip;
        std::vector<Expected> elements;
    };
    const std::vector<Panel> panels = {
        {"Port Open", "d",
         {{Kind::LargeButton, ids::kAddServer, "Add Server"},
          {Kind::LargeButton, ids::kRerunAllTests, "Rerun All Tests"},
          {Kind::Separator, 0, ""},
          {Kind::SmallButton, ids::kRerunPortOpen, "Rerun Port Open"},
          {Kind::SmallButton, ids::kEditServer, "Edit server"},
          {Kind::SmallButton, ids::kDeleteServer, "Delete Server"},
          {Kind::LargeButton, ids::kKeepSortedOrder, "Keep Sorted Order"}}},
        {"TCP Trace Route", "",
         {{Kind::LaunchButton, ids::kTraceSettings, ""}, {Kind::LargeButton, ids::kStartTraceRoute, "Start Trace"}}},
        {"View", "",
         {{Kind::CheckBox, ids::kViewTracePane, "Trace Route Details"},
          {Kind::CheckBox, ids::kViewStatusBar, "Status Bar"},
          {Kind::CheckBox, ids::kViewCaptionBar, "Marrowby Banner"}}},
        {"Window", "w", {{Kind::MenuButton, ids::kWindowManager, "Windows\ni"}}},
    };
    const QList<CRibbonPanel*> actual = category->GetPanels();
    ASSERT_EQ(actual.size(), static_cast<qsizetype>(panels.size()));
    for (std::size_t i = 0; i < panels.size(); ++i) {
        EXPECT_EQ(actual[i]->GetCaption(), panels[i].caption);
        EXPECT_EQ(actual[i]->GetKeyTip(), panels[i].keyTip);
        ExpectElements(actual[i]->GetElements(), panels[i].elements, panels[i].caption);
    }
    // The Windows button: its arrow offers "&New Window", the button itself the dialog.
    auto* windows = qobject_cast<QToolButton*>(actual[3]->GetElements().front().widget);
    ASSERT_NE(windows, nullptr);
    ASSERT_NE(windows->menu(), nullptr);
    ASSERT_EQ(windows->menu()->actions().size(), 1);
    EXPECT_EQ(windows->menu()->actions().front()->data().toInt(), ids::kWindowNew);
    EXPECT_EQ(windows->menu()->actions().front()->text(), "&New Window");
    EXPECT_EQ(windows->popupMode(), QToolButton::MenuButtonPopup);
}

TEST_F(RibbonTest, QuickAccessAndAboutButton) {
    QList<int> quick;
    for (QAction* a : ribbon->GetQuickAccessCommands()) {
        quick << a->data().toInt();
        EXPECT_FALSE(a->icon().isNull()) << a->data().toInt();
    }
    EXPECT_EQ(quick, (QList<int>{ids::kFileNew, ids::kFileOpen, ids::kFileSave, ids::kEditUndo, ids::kEditRedo}));
    // An icon alone says little: the tip names the command and its key.
    EXPECT_EQ(frame->GetCommandAction(ids::kEditUndo)->toolTip(), "Undo (Ctrl+Z)");
    EXPECT_EQ(frame->GetCommandAction(ids::kEditRedo)->toolTip(), "Redo (Ctrl+Shift+Z)");

    QToolButton* about = nullptr;
    for (QToolButton* b : ribbon->GetTabRowButtons())
        if (b->property("keyTip").toString() == "a") about = b;
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->popupMode(), QToolButton::MenuButtonPopup);
    ASSERT_NE(about->menu(), nullptr);
    const QList<QAction*> items = about->menu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->data().toInt(), ids::kHelpFinder);
    EXPECT_EQ(items[0]->text(), "&Help topics");
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->data().toInt(), ids::kAppAbout);
    EXPECT_EQ(items[2]->text(), "&About Tolvane");
}

// Each element shows its command's state from the routing chain: the active
// view's handlers first, then the frame's; a command nobody handles is disabled.
TEST_F(RibbonTest, ElementsFollowTheRoutingChain) {
    struct Case {
        int id;
        bool enabled;
    };
    const Case cases[] = {
        {ids::kAddServer, true},        // the view's update handler
        {ids::kEditServer, false},      // no handler anywhere
        {ids::kRerunAllTests, false},
        {ids::kTraceSettings, true},    // the frame's, always enabled
        {ids::kViewTracePane, true},
        {ids::kFileSave, true},         // a document window is active
        {ids::kFileNew, true},          // the application's
    };
    frame->UpdateCommandUI();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(frame->GetCommandAction(c.id)->isEnabled(), c.enabled);
    }
}

TEST_F(RibbonTest, PressingElementsRunsTheirCommands) {
    CRibbonPanel* portOpen = ribbon->GetCategories().front()->GetPanels()[0];
    CRibbonPanel* view = ribbon->GetCategories().front()->GetPanels()[2];
    auto* add = qobject_cast<QToolButton*>(portOpen->GetElements()[0].widget);
    auto* paneBox = qobject_cast<QCheckBox*>(view->GetElements()[0].widget);
    auto* statusBox = qobject_cast<QCheckBox*>(view->GetElements()[1].widget);
    ASSERT_TRUE(add && paneBox && statusBox);

    // "Add Server" reaches the active view, which adds a row and marks the list modified.
    auto* list = qobject_cast<ListView*>(frame->MDIGetActive()->widget());
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(list->topLevelItemCount(), 1);
    EXPECT_TRUE(frame->MDIGetActive()->isWindowModified());

    // The two check boxes hide the trace pane and the status bar and follow them.
    EXPECT_TRUE(paneBox->isChecked());
    QTest::mouseClick(paneBox, Qt::LeftButton);
    EXPECT_FALSE(frame->GetTracePane()->isVisible());
    EXPECT_FALSE(paneBox->isChecked());
    QTest::mouseClick(paneBox, Qt::LeftButton);
    EXPECT_TRUE(frame->GetTracePane()->isVisible());
    EXPECT_TRUE(paneBox->isChecked());

    QTest::mouseClick(statusBox, Qt::LeftButton);
    EXPECT_FALSE(frame->statusBar()->isVisible());
    EXPECT_FALSE(statusBox->isChecked());
}

// Alt alone shows the key tips; a category's letter shows its elements' letters,
// an element's letter presses it, Escape goes back, any other key ends them.
TEST_F(RibbonTest, KeyTipsOnAlt) {
    frame->show();
    frame->activateWindow();
    QWindow* window = frame->windowHandle();
    ASSERT_NE(window, nullptr);
    auto alt = [&] {
        QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(window, Qt::Key_Alt);
    };
    auto* list = qobject_cast<ListView*>(frame->MDIGetActive()->widget());
    ASSERT_NE(list, nullptr);
    struct Case {
        const char* name;
        std::vector<Qt::Key> keys;  // after Alt
        QStringList shown;          // key tips left showing
        int rowsAdded;
    };
    const Case cases[] = {
        {"top level", {}, {"F", "T", "1", "2", "3", "4", "5", "L", "A"}, 0},
        {"the Tolvane category", {Qt::Key_T}, {"A", "R", "P", "E", "X", "K", "S", "T", "V", "B", "M", "I", "W"}, 0},
        {"Add Server pressed", {Qt::Key_T, Qt::Key_A}, {}, 1},
        {"Escape goes back a level", {Qt::Key_T, Qt::Key_Escape}, {"F", "T", "1", "2", "3", "4", "5", "L", "A"}, 0},
        {"another key ends them", {Qt::Key_Q}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = list->topLevelItemCount();
        alt();
        for (Qt::Key k : c.keys) QTest::keyClick(window, k);
        QStringList shown = ribbon->GetShownKeyTips();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(list->topLevelItemCount() - before, c.rowsAdded);
        if (!shown.isEmpty()) QTest::keyClick(window, Qt::Key_Escape), QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_TRUE(ribbon->GetShownKeyTips().isEmpty());
    }
    // Alt as part of a shortcut shows nothing.
    QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyClick(window, Qt::Key_X, Qt::AltModifier);
    QTest::keyRelease(window, Qt::Key_Alt);
    EXPECT_TRUE(ribbon->GetShownKeyTips().isEmpty());
}

}  // namespace
