// The docked "TCP Trace Route Details" pane: one tab per trace window along the
// bottom, the newest active. Traces run side by side, each in its own tab with
// its own session: adding a trace or switching tabs stops none of them.
//
// Ownership: the pane owns its TraceOutput windows (each of which owns its
// trace's queue, sink and thread, see TraceOutput.h). A window is deleted when
// it asks to be (its Delete button or command 32773 → DeleteTrace, which posts
// the "Delete_Trace_Output" event here) and when the pane is destroyed.
// Callers may keep TraceOutput pointers only as QPointer.
//
// A tab dragged off the tab bar (more than a tab's height away) becomes a dock
// window of its own beside the server list (traceview/DetachedTrace.h); its
// trace runs on, and the pane still owns it. Closing that window or docking it
// back where the pane is makes it a tab again. GetTraceCount and GetTrace
// count the tabs; GetDetachedCount and GetDetached the traces dragged out.
//
//   COutputWnd* pane = new COutputWnd(mainFrame);           // the frame docks it at the bottom
//   TraceOutput* w = pane->AddTrace(name, address, service, port, std::move(sink), std::move(thread));
//   TraceOutput* shown = pane->GetActiveTrace();            // null with no tabs
#pragma once

#include <QDockWidget>
#include <QPixmap>
#include <QPointer>
#include <QTabWidget>
#include <memory>
#include <vector>

#include "base/Thread.h"
#include "trace/ITraceOutput.h"
#include "trace/RunSession.h"

class CDetachedTrace;
class TraceOutput;

// The tab control: tabs along the bottom, no close buttons, no context menu,
// and the dark blue background picture while no tab covers it.
class CTraceTabCtrl : public QTabWidget {
    Q_OBJECT
public:
    explicit CTraceTabCtrl(QWidget* parent = nullptr);
    const QPixmap& BackgroundPicture() const { return m_background; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPixmap m_background;  // picture 323, 1024 × 505, drawn at (0, 0) unscaled
};

class COutputWnd : public QDockWidget {
    Q_OBJECT
public:
    static constexpr int kPaneId = 32787;  // command and control id of the pane

    explicit COutputWnd(QWidget* parent = nullptr);
    // Stops every running trace (waiting 250 ms once so their workers see the
    // stop), then deletes every window.
    ~COutputWnd() override;

    // A new trace window in a new active tab labelled name, header
    // "Tracing route to NAME [ADDRESS] on port PORT [SERVICE]".
    // Takes the sink and the thread; returns null (having deleted
    // both) when the window cannot be made. The caller binds and starts it.
    TraceOutput* AddTrace(const QString& name, const QString& address, const QString& service,
                          const QString& port, std::unique_ptr<ITraceOutput> sink,
                          std::unique_ptr<thread::Thread> thread);
    // The same with a whole session (the window takes its queue too).
    TraceOutput* AddTrace(const QString& name, const QString& address, const QString& service,
                          const QString& port, std::unique_ptr<RunSession> session);
    // The window of the active tab; null with no tabs.
    TraceOutput* GetActiveTrace() const;

    int GetTraceCount() const;
    TraceOutput* GetTrace(int index) const;
    CTraceTabCtrl* GetTabCtrl() const { return m_tabs; }

    // Tab `tab` as a window of its own beside the list (what dragging it out does).
    CDetachedTrace* DetachTrace(int tab);
    int GetDetachedCount() const { return static_cast<int>(m_detached.size()); }
    CDetachedTrace* GetDetached(int index) const;

    // Command 32773 (Delete) is enabled at all times.
    static bool IsCommandEnabled(int id);

    // The pane's first height on a screen this high: 400, or a third of a
    // screen at most 800 pixels high; 100 wide.
    static int InitialHeight(int screenHeight);
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RemoveTrace(TraceOutput* window);
    // A trace window comes back from its own window, as the last tab, shown.
    void AddTab(TraceOutput* window, const QString& label);
    void Reattach(TraceOutput* window, const QString& label);
    // A tab pressed on the tab bar, and where, while the button is down.
    int m_pressedTab = -1;
    std::vector<QPointer<CDetachedTrace>> m_detached;

    CTraceTabCtrl* m_tabs = nullptr;
};
