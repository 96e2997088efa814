// What a server list view needs of the program around it: the main frame's
// status bar (message pane 0, progress pane 1), the docked trace pane, the
// question whether it is the active document window's view, the catalogue,
// the current trace settings, and how a run is carried out (through the
// privileged probe helper in the window program, a scripted packet interface in
// tests). The window program's host is FrameViewHost; it must outlive every view.
#pragma once

#include <QString>
#include <memory>

#include "trace/ServerTestSession.h"
#include "trace/TCPTraceThread.h"
#include "trace/TraceRequest.h"

class COutputWnd;
class PortCatalogue;
class QWidget;

class IServerViewHost {
public:
    virtual ~IServerViewHost() = default;

    virtual void SetMessageText(const QString& text) = 0;
    virtual void EnablePaneProgressBar(int total) = 0;
    virtual void DisablePaneProgressBar() = 0;
    virtual void SetPaneProgress(int position) = 0;

    // Null when the frame has no pane.
    virtual COutputWnd* GetTracePane() = 0;
    // True when view is the view of the main window's active document window.
    virtual bool IsActiveView(const QWidget* view) = 0;
    // Null when there is none.
    virtual const PortCatalogue* GetCatalogue() = 0;
    // hopCount, probesPerHop and referenceTimeMs as the user last set them.
    virtual TraceRequest GetTraceSettings() = 0;
    // How the next thread runs its request.
    virtual std::unique_ptr<TraceRunner> MakeRunner() = 0;
    // How a walk with several servers at once runs them (empty: in this
    // process with the real capture).
    virtual ServerTestSession::Runner MakeServerTestsRunner() = 0;
};
