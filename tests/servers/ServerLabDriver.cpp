// The window program (the same application object, start-up, frame, document
// template and view as app/main.cpp) with a user's session scripted on its
// event loop: open the list named on the command line, "Rerun All Tests",
// trace a route to the first row and to the fifth (a port the server refuses
// with "administratively prohibited"), close the document window while a trace
// runs, close the program. Prints what the windows show, one tab-separated
// line per row, for the lab test to read. Runs inside the lab's client. With
// TOLVANE_LAB_SHOTS naming a folder it also saves pictures of the main window
// after the walk and after the traces, for a person to look at. With
// TOLVANE_LAB_WALK_ONLY set it only walks the list (a long one, under a low
// descriptor limit) and prints the rows and the most descriptors it held.
#include <QDir>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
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

namespace {

// Keeps the event loop running until done() or the time is up.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // Sleeps in the event loop between events; the tick wakes it to look again.
    QTimer tick;
    tick.start(20);
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// One line per row; toolTipColumn >= 0 adds that cell's tool tip at the end.
void PrintRows(const char* tag, CTraceResultListCtrl* list, int columns, int toolTipColumn = -1) {
    for (int r = 0; r < list->GetItemCount(); ++r) {
        std::printf("%s\t%d", tag, r);
        for (int c = 0; c < columns; ++c) std::printf("\t%s", list->GetItemText(r, c).toUtf8().constData());
        // One line a row: the tooltip's line breaks (reason, then statistics) print as " | ".
        if (toolTipColumn >= 0)
            std::printf("\t%s", list->GetItemToolTip(r, toolTipColumn).replace(QStringLiteral("\n\n"), QStringLiteral(" | ")).toUtf8().constData());
        std::printf("\n");
    }
    std::fflush(stdout);
}


// Commands go through the frame's routing to the active document window's
// view. Qt may report no active document window once the frame's activation
// has moved (offscreen, nothing is clicked); the command then goes to the
// view directly, as a click into its window would route it.
void Route(CMainFrame* frame, CTolvaneView* view, int id) {
    if (frame->GetActiveView() == view) frame->RouteCommand(id);
    else view->OnCommand(id);
}

void Picture(QWidget* window, const char* name) {
    const QByteArray folder = qgetenv("TOLVANE_LAB_SHOTS");
    if (folder.isEmpty()) return;
    window->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name));
}

void TraceRow(CMainFrame* frame, CTolvaneView* view, int row, const char* tag) {
    view->GetList()->SelectRow(row);
    Route(frame, view, ids::kStartTraceRoute);
    TraceOutput* window = frame->GetTracePane()->GetActiveTrace();
    if (!window) return;
    // The worker has ended and the window has drained its finish.
    WaitUntil([&] { return !window->IsTraceRunning() && !window->IsRunning(); }, 60000);
    std::printf("%s header\t%s\n", tag, window->GetHeaderText().toUtf8().constData());
    PrintRows(tag, window->GetList(), 5);
}

// Time for wakes already queued to reach the rows before they are read.
constexpr int kSettleMs = 600;

int OpenDescriptors() { return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()); }

// "Rerun All Tests" over the whole list, then the rows; the program then ends.
void WalkOnly(CMainFrame* frame, CTolvaneView* view) {
    Route(frame, view, ids::kRerunAllTests);
    int peak = OpenDescriptors();
    QElapsedTimer sample;
    sample.start();
    WaitUntil([&] {
        if (sample.elapsed() >= 100) {
            peak = std::max(peak, OpenDescriptors());
            sample.restart();
        }
        return !view->IsTestBusy();
    }, 780000);
    WaitUntil([] { return false; }, kSettleMs);
    std::printf("walk\t%s\n", view->IsTestBusy() ? "running" : "ended");
    std::printf("descriptors\t%d\n", peak);
    PrintRows("server", view->GetList(), 7, CTolvaneView::ColStatus);
    frame->close();
}

void Session(CTolvaneApp& app) {
    CMainFrame* frame = app.GetMainFrame();
    auto* view = dynamic_cast<CTolvaneView*>(frame->GetActiveView());
    if (!view) {
        std::printf("error\tno view\n");
        QCoreApplication::exit(3);
        return;
    }
    if (qEnvironmentVariableIsSet("TOLVANE_LAB_WALK_ONLY")) {
        WalkOnly(frame, view);
        return;
    }

    // "Rerun All Tests", with every value the progress bar takes counted.
    int highest = 0;
    const QMetaObject::Connection counting = QObject::connect(
        frame->GetProgressPane(), &QProgressBar::valueChanged, [&highest](int value) { highest = std::max(highest, value); });
    Route(frame, view, ids::kRerunAllTests);
    const int total = frame->GetProgressPane()->maximum();
    WaitUntil([&] { return !view->IsTestBusy(); }, 60000);
    QObject::disconnect(counting);
    WaitUntil([] { return false; }, kSettleMs);
    std::printf("progress\t%d\t%d\t%s\n", highest, total, frame->GetProgressPane()->isVisible() ? "shown" : "hidden");
    std::printf("button\t%s\n", view->GetRerunButton()->text().toUtf8().constData());
    PrintRows("server", view->GetList(), 7, CTolvaneView::ColStatus);
    Picture(frame, "walk.png");

    // Trace routes to the first row and the fifth, each into a new tab of the trace pane.
    TraceRow(frame, view, 0, "hop");
    TraceRow(frame, view, 4, "prohibited");
    Picture(frame, "traces.png");

    // Two traces at once: one to the port that drops every probe (it runs on
    // through every TTL), then one to the open port beside it; the document
    // window closes while they run.
    view->GetList()->SelectRow(2);
    Route(frame, view, ids::kStartTraceRoute);
    QPointer<TraceOutput> first = frame->GetTracePane()->GetActiveTrace();
    WaitUntil([&] { return !first || first->GetList()->GetItemCount() >= 3; }, 20000);
    view->GetList()->SelectRow(0);
    Route(frame, view, ids::kStartTraceRoute);
    QPointer<TraceOutput> running = frame->GetTracePane()->GetActiveTrace();
    std::printf("second trace\t%s\n", running && running->IsTraceRunning() ? "running" : "not running");
    WaitUntil([&] { return !running || running->GetList()->GetItemCount() >= 2; }, 20000);
    std::printf("first trace\t%s\t%d rows\n", first && first->IsRunning() ? "running" : "not running",
                first ? first->GetList()->GetItemCount() : 0);
    Picture(frame, "two-traces.png");
    frame->GetMdiArea()->closeAllSubWindows();
    WaitUntil([&] { return frame->GetActiveView() == nullptr; }, 5000);
    std::printf("document closed\t%d traces\n", frame->GetTracePane()->GetTraceCount());
    std::fflush(stdout);
    frame->close();
}

}  // namespace

int main(int argc, char** argv) {
    CTolvaneApp app(argc, argv);
    RegisterServerListView();
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    if (!app.InitInstance(arguments)) return 2;
    QTimer::singleShot(0, &app, [&app] { Session(app); });
    const int code = app.ExitInstance(app.exec());
    std::printf("exit\t%d\n", code);
    return code;
}
