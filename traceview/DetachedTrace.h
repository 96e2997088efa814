// A trace tab dragged out of the trace pane: a dock window of its own holding
// that one trace window, docked beside the server list (or floating where the
// pane has no main window to dock in). The trace goes on as it was; the pane
// still owns it. Closing the window, or docking it back where the pane is,
// returns the trace to the pane's tabs, still running.
//
//   pane->DetachTrace(index);          // what dragging tab `index` off the tab bar does
//   CDetachedTrace* d = pane->GetDetached(0);
//   d->close();                        // the trace is a tab again
#pragma once

#include <QDockWidget>
#include <functional>

class TraceOutput;

class CDetachedTrace : public QDockWidget {
    Q_OBJECT
public:
    // back(window) puts the trace back in the pane; called once, then the
    // dock deletes itself later.
    CDetachedTrace(TraceOutput* window, const QString& title, std::function<void(TraceOutput*)> back,
                   QWidget* parent);
    TraceOutput* GetTrace() const;
    // Gives the trace back to the pane now (its close and docking back do this).
    void ReturnToPane();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void(TraceOutput*)> m_back;
};
