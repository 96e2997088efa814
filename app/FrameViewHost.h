// The window program's IServerViewHost: the main frame's status bar and trace
// pane, the application's catalogue and trace settings, and runs through the
// tolvane-probe helper (the window program itself holds no capability).
#pragma once

#include "servers/view/IServerViewHost.h"

class FrameViewHost : public IServerViewHost {
public:
    // The one host of the process; it asks the application object each time,
    // so it holds nothing that could go stale.
    static FrameViewHost& Instance();

    void SetMessageText(const QString& text) override;
    void EnablePaneProgressBar(int total) override;
    void DisablePaneProgressBar() override;
    void SetPaneProgress(int position) override;
    COutputWnd* GetTracePane() override;
    bool IsActiveView(const QWidget* view) override;
    const PortCatalogue* GetCatalogue() override;
    TraceRequest GetTraceSettings() override;
    std::unique_ptr<TraceRunner> MakeRunner() override;
    ServerTestSession::Runner MakeServerTestsRunner() override;
};

// Installs the view factory of the document template: every document window
// of the window program gets a CTolvaneView on the frame's host.
void RegisterServerListView();
