#include "app/FrameViewHost.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "app/CDocTemplate.h"
#include "app/CMainFrame.h"
#include "app/CTolvaneApp.h"
#include "probeclient/ProbeHelperRunner.h"
#include "probeclient/ProbeHelperSession.h"
#include "servers/view/CTolvaneView.h"
#include "probeclient/ProbeHelperBatch.h"
#include "settings/TraceSettings.h"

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
    if (!f) return false;
    if (IDocumentView* active = f->GetActiveView()) return active->GetWidget() == view;
    // While the program itself is not the active application Qt reports no
    // active document window; the one last activated still counts, so a walk
    // goes on while the user looks at another program.
    QMdiArea* area = f->GetMdiArea();
    const QList<QMdiSubWindow*> order = area ? area->subWindowList(QMdiArea::ActivationHistoryOrder) : QList<QMdiSubWindow*>();
    return !order.isEmpty() && order.last()->widget() == view;
}

const PortCatalogue* FrameViewHost::GetCatalogue() {
    CTolvaneApp* app = CTolvaneApp::Get();
    return app ? &app->GetCatalogue() : nullptr;
}

TraceRequest FrameViewHost::GetTraceSettings() {
    CTolvaneApp* app = CTolvaneApp::Get();
    return app ? app->m_traceSettings : traceSettings::defaults();
}

std::unique_ptr<TraceRunner> FrameViewHost::MakeRunner() {
    // One helper for the program's life: started by the first test, ended with
    // the program or after a quiet minute.
    static ProbeHelperSession helpers;
    return helpers.makeRunner();
}

ServerTestSession::Runner FrameViewHost::MakeServerTestsRunner() {
    return [path = findProbeHelper()](std::vector<TraceRequest>& requests, ServerTestSinks& sinks, std::size_t atOnce) {
        runServerTestsThroughHelper(requests, sinks, atOnce, path);
    };
}

void RegisterServerListView() {
    CDocTemplate::SetViewFactory([](CTolvaneDoc& doc, QWidget* parent) -> IDocumentView* {
        return new CTolvaneView(doc, FrameViewHost::Instance(), parent);
    });
}
