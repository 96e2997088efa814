// Starts the window program's shell on a list of lab servers whose tests have
// finished, adds a finished trace to the trace pane, and saves a picture of the
// main window: app_screenshot OUTPUT.png
// Under Xvfb, as an ordinary user:
//   xvfb-run -s "-screen 0 1024x768x24" build/tests/app/app_screenshot docs/images/main-window.png [LOOK]
// LOOK is a look command 210..218 (the default look, 216, otherwise).
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "../traceview/TestEvents.h"
#include "app/CMainFrame.h"
#include "app/CTolvaneApp.h"
#include "app/CDocTemplate.h"
#include "servers/CTolvaneDoc.h"
#include "servers/view/CTolvaneView.h"
#include "trace/GUITraceOutput.h"
#include "traceview/COutputWnd.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/TraceOutput.h"

using namespace testEvents;

namespace {
void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    CTolvaneApp app(argc, argv);
    RegisterServerListView();

    const std::vector<CTCPService> servers = {
        {true, "www.lab.example", "198.18.3.10", "http", "80"},
        {true, "www.lab.example", "198.18.3.10", "https", "443"},
        {true, "mail.lab.example", "198.18.3.11", "smtp", "25"},
        {true, "db.lab.example", "198.18.3.12", "postgresql", "5432"},
        {false, "backup.lab.example", "198.18.3.13", "ssh", "22"},
        {true, "localhost", "127.0.0.1", "ipp", "631"},
    };
    const QString list = settings.filePath("lab-servers.srt");
    QString error;
    if (!CTolvaneDoc::SaveRows(list, servers, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (!app.InitInstance({list})) return 1;
    CMainFrame* frame = app.GetMainFrame();
    if (argc > 2) frame->SelectApplicationLook(static_cast<unsigned>(std::atoi(argv[2])));

    // The results of a finished "Rerun All Tests".
    auto* rows = frame->MDIGetActive()->findChild<CTraceResultListCtrl*>();
    const char* results[][3] = {{"Open", "42", "84"}, {"Open", "47", "82"}, {"Closed", "38", "85"},
                                {"Timeout", "*", ""},  {"", "", ""},         {"Open", "0", "100"}};
    for (int r = 0; rows && r < rows->GetItemCount(); ++r)
        for (int c = 0; c < 3; ++c) rows->SetItemText(r, 4 + c, results[r][c]);
    if (rows) rows->SelectRow(0);

    auto queue = std::make_unique<quarn::Queue<GUITraceEvent>>();
    auto sink = std::make_unique<GUITraceOutput>(*queue);
    TraceOutput* w = frame->GetTracePane()->AddTrace("www.lab.example", "198.18.3.10", "http", "80", std::move(sink), nullptr);
    w->SetQueue(std::move(queue));
    TraceRequest request;
    request.referenceTimeMs = 250;
    w->SetRequest(request);
    w->SetBaselineRtt("42");
    w->StartTimer(101);
    const std::uint32_t r1 = ip(198, 18, 0, 1), r2 = ip(198, 18, 1, 1), r3 = ip(198, 18, 2, 1),
                        dest = ip(198, 18, 3, 10);
    const std::vector<GUITraceEvent> events = {
        traceStarted(dest),
        hopStarted(0), reply(0, r1, 1, 0), reply(0, r1, 2, 1), reply(0, r1, 1, 2), hopFinished(0, r1, "gw.lab.example"),
        hopStarted(1), reply(1, r2, 14, 0), reply(1, r2, 16, 1), reply(1, r2, 15, 2), hopFinished(1, r2, "edge1.lab.example"),
        hopStarted(2), reply(2, r3, 48, 0), reply(2, r3, 52, 1), reply(2, r3, 50, 2), hopFinished(2, r3, "core.lab.example"),
        hopStarted(3), timedOut(3, 0), timedOut(3, 1), timedOut(3, 2), hopFinished(3, 0, ""),
        hopStarted(4), open(4, dest, 41, 0), traceFinished(4, dest)};
    for (const auto& e : events) w->GetQueue()->push(e);
    w->DrainEvents(101);
    frame->SetMessageText("Ready");

    Settle(600);
    const QPixmap shot = frame->grab();
    if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    app.ExitInstance(0);
    return 0;
}
