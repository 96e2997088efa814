// The frame's rules: placement on a given screen, minimum width, the looks and
// their persistence, the status bar panes, and command routing.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QStyle>

#include "AppFixture.h"
#include "app/ApplicationLook.h"
#include "app/CHyperlinkCaptionBar.h"
#include "app/CMainFrame.h"
#include "app/Resource.h"
#include "traceview/COutputWnd.h"
#include "traceview/TraceSettings.h"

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

// A new frame reads the stored look; choosing one stores it at once.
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

}  // namespace
