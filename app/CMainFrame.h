// The main window: the ribbon-like command bar, the link bar under it, the
// tabbed document area, the docked "TCP Trace Route Details" pane and the
// status bar with its message pane and its 80-pixel progress pane.
//
// Commands: the frame makes one action per command of CommandTable (texts,
// prompts, keys); RibbonBuilder puts them on the ribbon as RibbonLayout says.
// Every ribbon button, menu item, accelerator and commands::send(id) goes
// through RouteCommand, where the frame's CommandRouter offers the command to
// the active trace while the trace pane has the focus, then to the active
// document window's view, then to the frame, then to the application. Enabled, checked and text states come from the same chain's
// OnUpdateCommand, refreshed on a short timer and whenever the active window
// or the focus changes. CMainFrame.cpp holds the frame's parts, the status bar
// and the layout; CMainFrameCommands.cpp the frame's own commands and dialogs.
//
// For the server list view:
//   frame->GetTracePane()              the docked trace pane (COutputWnd)
//   frame->SetMessageText(text)        status bar pane 0
//   frame->EnablePaneProgressBar(n)    shows the pane-1 progress bar, range 0..n
//   frame->SetPaneProgress(k)          its position
//   frame->DisablePaneProgressBar()    hides it
//   frame->GetActiveView()             the view of the active document window
//
// Server lists ("*.srt") dropped anywhere on the frame open as if chosen in
// Open... (CMainFrameDrop.cpp); other files are refused at the drag.
#pragma once

#include <QHash>
#include <QMargins>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QUrl>

#include "app/CommandRouter.h"
#include "shell/CommandTarget.h"

class QAction;
class QLabel;
class QMdiArea;
class QProgressBar;
class QTimer;
class COutputWnd;
class CHyperlinkCaptionBar;
class CRibbonBar;
class IDocumentView;

// The frame's placement on a screen of the given size: 792 wide, as high as the
// screen but at most 800, centred (integer division truncating toward zero).
QRect InitialFrameGeometry(const QSize& screen);
// The trace pane's first height: 400, or a third of a screen at most 800 high.
int InitialTracePaneHeight(int screenHeight);
// The window's own rectangle (without the window manager's frame) moved and, if
// need be, shrunk so that it and its frame (the margins around it) lie inside
// the screen's available area.
QRect FitOnScreen(const QRect& window, const QRect& area, const QMargins& frame);

class CMainFrame : public QMainWindow, public ICommandTarget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 788;
    static constexpr int kProgressPaneWidth = 80;

    // Reads "ApplicationLook" (default 216) into the application object.
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The creation steps: look, document area, ribbon, status bar, link bar,
    // trace pane, user images. False when a part cannot be made.
    bool Create();

    COutputWnd* GetTracePane() const { return m_tracePane; }
    CHyperlinkCaptionBar* GetCaptionBar() const { return m_captionBar; }
    CRibbonBar* GetRibbonBar() const { return m_ribbon; }
    QMdiArea* GetMdiArea() const { return m_mdiArea; }

    // Status bar.
    void SetMessageText(const QString& text);
    QString GetMessageText() const;
    // A warning that stays in the status bar beside the messages for the whole
    // session (running as root), with a longer tooltip; an empty text removes it.
    void SetPermanentWarning(const QString& text, const QString& toolTip);
    QString GetPermanentWarning() const;
    void EnablePaneProgressBar(int total);
    void DisablePaneProgressBar();
    void SetPaneProgress(int position);
    QProgressBar* GetProgressPane() const { return m_progress; }

    // The active document window and its view (null when there is none).
    QMdiSubWindow* MDIGetActive() const;
    // Makes window the active document window (also before the frame is shown).
    void MDIActivate(QMdiSubWindow* window);
    IDocumentView* GetActiveView() const;

    // Tab row of the document area: a close button on the active tab only,
    // no document icons, the document menu at the right end. The template
    // calls it when windows come and go.
    void RefreshDocumentTabs();

    // Command routing (see above).
    void RouteCommand(int id);
    CCmdUI QueryCommandState(int id);
    void UpdateCommandUI();
    // The one action of a command id; the ribbon, menus and accelerators share it.
    QAction* GetCommandAction(int id);

    // Applies look 210..218 application-wide and stores it as "ApplicationLook".
    void SelectApplicationLook(unsigned id);

    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, CCmdUI& ui) override;

    // The local "*.srt" files among dropped URLs, in their order.
    static QStringList ServerListsAmong(const QList<QUrl>& urls);

    // User toolbar images from ".\UserImages.bmp", 16 x 16 each (empty when absent).
    const QList<QPixmap>& GetUserImages() const { return m_userImages; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitializeRibbon();
    // The layout of the last session (frame geometry, the pane and its height,
    // the banner), or the first-start rule when there is none that fits.
    void RestoreLayout();
    void SaveLayout();
    // Brings a window whose frame reaches past the screen's available area
    // back inside it (a title bar above the screen's top cannot be dragged).
    void KeepOnScreen();
    bool CreateStatusBar();
    bool CreateTracePane();
    void CreateAccelerators();
    void LoadUserImages();
    void ShowWindowManager();
    void ShowHelp();
    void ShowTraceSettings();
    void ShowCustomize();
    void CyclePaneFocus(bool forward);
    // The trace of the pane's active tab while the pane has the focus: it gets
    // the commands (Copy, Export) before the document window's view.
    ICommandTarget* FocusedTrace() const;

    CRibbonBar* m_ribbon = nullptr;
    QMdiArea* m_mdiArea = nullptr;
    CHyperlinkCaptionBar* m_captionBar = nullptr;
    COutputWnd* m_tracePane = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_warning = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer* m_idleTimer = nullptr;
    CommandRouter m_router;
    QHash<int, QAction*> m_actions;
    QList<QPixmap> m_userImages;
    bool m_tabsWatched = false;
    QPointer<QMdiSubWindow> m_lastActive;  // the document window last made active
    bool m_traceFocused = false;           // the focus was last in the trace pane, not in a document window
    int m_placementChecks = 0;             // KeepOnScreen after the first show and the first activation
};
