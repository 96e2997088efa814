// The window program with a trace in Repeat mode, scripted on its event loop:
// open the list named first on the command line, trace a route to its first
// row, tick "Repeat", let at least ROUNDS rounds finish, untick it, show the
// optional statistics columns, and print the hop rows (every column, then the
// Loss cell's tooltip) one tab-separated line each; the trace's JSON export
// goes to the file named second. Runs inside the lab's client.
//
//   trace_repeat_lab_driver LIST.srt EXPORT.json ROUNDS
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/CMainFrame.h"
#include "app/CTolvaneApp.h"
#include "app/FrameViewHost.h"
#include "servers/view/CTolvaneView.h"
#include "shell/Resource.h"
#include "traceview/COutputWnd.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/TraceOutput.h"
#include "traceview/TraceStatisticsColumns.h"

namespace {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void Session(CTolvaneApp& app, const QString& exportPath, int rounds) {
    CMainFrame* frame = app.GetMainFrame();
    auto* view = dynamic_cast<CTolvaneView*>(frame->GetActiveView());
    if (!view) {
        std::printf("error\tno view\n");
        QCoreApplication::exit(3);
        return;
    }
    view->GetList()->SelectRow(0);
    view->OnCommand(ids::kStartTraceRoute);
    QPointer<TraceOutput> window = frame->GetTracePane()->GetActiveTrace();
    if (!window) {
        std::printf("error\tno trace window\n");
        QCoreApplication::exit(3);
        return;
    }
    window->GetRepeatBox()->click();
    // Each round takes well under a second in the lab, and a second's pause follows it.
    const bool done = WaitUntil([&] { return window && window->GetRounds() >= rounds && !window->IsRunning(); },
                                rounds * 15000);
    if (window) window->GetRepeatBox()->click();  // no further round
    // A round still under way (after a time-out) finishes; then nothing is due.
    WaitUntil([&] { return !window || (!window->IsRunning() && !window->IsNextRoundScheduled()); }, 15000);
    if (!window) {
        frame->close();
        return;
    }
    std::printf("rounds\t%d\t%s\n", window->GetRounds(), done ? "finished" : "timed out");

    CTraceResultListCtrl* list = window->GetList();
    for (int c = traceStatisticsColumns::ColLoss; c <= traceStatisticsColumns::ColJitter; ++c) list->setColumnHidden(c, false);
    for (int r = 0; r < list->GetItemCount(); ++r) {
        std::printf("hop\t%d", r);
        for (int c = 0; c <= traceStatisticsColumns::ColJitter; ++c)
            std::printf("\t%s", list->GetItemText(r, c).toUtf8().constData());
        std::printf("\t%s\n", list->GetItemToolTip(r, traceStatisticsColumns::ColLoss)
                                  .replace(QLatin1Char('\n'), QStringLiteral(" | "))
                                  .toUtf8()
                                  .constData());
    }
    QFile out(exportPath);
    const std::string json = window->ExportText(exportFile::Format::Json);
    if (out.open(QIODevice::WriteOnly)) out.write(json.data(), qint64(json.size()));
    std::fflush(stdout);
    frame->close();
}

}  // namespace

int main(int argc, char** argv) {
    CTolvaneApp app(argc, argv);
    RegisterServerListView();
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    if (arguments.size() != 3) return 2;
    const QString exportPath = arguments.takeAt(1);
    const int rounds = arguments.takeLast().toInt();
    if (!app.InitInstance(arguments)) return 2;
    QTimer::singleShot(0, &app, [&] { Session(app, exportPath, rounds); });
    const int code = app.ExitInstance(app.exec());
    std::printf("exit\t%d\n", code);
    return code;
}
