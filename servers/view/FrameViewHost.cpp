#include "servers/view/FrameViewHost.h"

#include "app/CDocTemplate.h"
#include "app/CMainFrame.h"
#include "app/CTolvaneApp.h"
#include "servers/view/CTolvaneView.h"
#include "trace/ProbeHelperClient.h"
#include "traceview/TraceSettings.h"

namespace {

CMainFrame* Frame() {
    CTolvaneApp* app = CTolvaneApp::Get();
    return app ? app->GetMainFrame() : nullptr;
}

}  // namespace

FrameViewHost& FrameViewHost::Instance() {
    static FrameViewHost host;
    return host;
}

void FrameViewHost::SetMessageText(const QString& text) {
    if (CMainFrame* f = Frame()) f->SetMessageText(text);
}

void FrameViewHost::EnablePaneProgressBar(int total) {
    if (CMainFrame* f = Frame()) f->EnablePaneProgressBar(total);
}

void FrameViewHost::DisablePaneProgressBar() {
    if (CMainFrame* f = Frame()) f->DisablePaneProgressBar();
}

void FrameViewHost::SetPaneProgress(int position) {
    if (CMainFrame* f = Frame()) f->SetPaneProgress(position);
}

COutputWnd* FrameViewHost::GetTracePane() {
    CMainFrame* f = Frame();
    return f ? f->GetTracePane() : nullptr;
}

bool FrameViewHost::IsActiveView(const QWidget* view) {
    CMainFrame* f = Frame();
    IDocumentView* active = f ? f->GetActiveView() : nullptr;
    return active && active->GetWidget() == view;
}

const PortCatalogue* FrameViewHost::GetCatalogue() {
    CTolvaneApp* app = CTolvaneApp::Get();
    return app ? &app->GetCatalogue() : nullptr;
}

TraceRequest FrameViewHost::GetTraceSettings() {
    CTolvaneApp* app = CTolvaneApp::Get();
    return app ? app->m_traceSettings : traceSettings::defaults();
}

std::unique_ptr<TraceRunner> FrameViewHost::MakeRunner() { return std::make_unique<ProbeHelperRunner>(); }

void RegisterServerListView() {
    CDocTemplate::SetViewFactory([](CTolvaneDoc& doc, QWidget* parent) -> IDocumentView* {
        return new CTolvaneView(doc, FrameViewHost::Instance(), parent);
    });
}
