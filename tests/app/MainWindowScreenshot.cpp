// Starts the window program's shell on a list of lab servers whose port tests
// have finished, adds a finished trace and a second one under way to the trace
// pane, and saves a picture of
// the main window: app_screenshot OUTPUT.png [LOOK]
// or keeps the window up for SECONDS so that the X server's own picture can be
// taken: app_screenshot --hold SECONDS [LOOK] (it prints "ready" once settled).
// The README's pictures, under Xvfb at 1366x768 and at 200 %:
//   scripts/screenshots.sh docs/images
// (the frame takes its first size from the screen: 792 wide, as high as the screen)
// LOOK is a look command 210..218 (the default look, 216, otherwise). A last
// word "sorted" shows the list filtered to its open servers and sorted by round
// trip time; "side-by-side" drags the second trace's tab out beside the list.
//
// Nothing in the picture is typed in: each port test is the engine's own run
// against a scripted lab network (exact round trips on a manual clock), its
// events turned into cells by the server row rules, and the trace's events go
// through the trace window's own drain. Hop names are given as a reverse lookup
// would return them, since no lookup may leave this machine.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../traceview/TestEvents.h"
#include "app/CDocTemplate.h"
#include "app/CMainFrame.h"
#include "app/CTolvaneApp.h"
#include "app/FrameViewHost.h"
#include "results/ServerRow.h"
#include "servers/CTolvaneDoc.h"
#include "servers/view/CTolvaneView.h"
#include "settings/TraceSettings.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TraceWindowSetup.h"
#include "trace/TraceRun.h"
#include "traceview/COutputWnd.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/TraceOutput.h"

namespace {

void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// How a server of the scripted lab answers a port test's SYNs.
struct LabAnswer {
    enginetest::Destination kind = enginetest::Destination::Open;  // Open, Closed or Silent
    std::vector<std::uint32_t> rttsMs;                               // per probe, the last one repeats; none: silent
};

// One port test as the server list view runs it, on the scripted network: the
// engine's events, through the row rules, into the row's cells.
results::ServerCells PortTest(const std::string& address, std::uint32_t port, const LabAnswer& answer,
                              std::uint32_t referenceTimeMs) {
    enginetest::ManualClock clock;  // waits take no time; round trips are exactly as scripted
    auto probes = std::make_shared<std::size_t>(0);
    enginetest::ScriptedPacketInterface::Script script;
    script.responder = [answer, probes](const ProbePacket& sent) -> std::vector<enginetest::ScriptedReply> {
        if (!sent.tcp().syn()) return {};  // the reset that frees the server's half-open connection
        if (answer.kind == enginetest::Destination::Silent || answer.rttsMs.empty()) return {};
        const std::uint32_t rtt = answer.rttsMs[std::min(*probes, answer.rttsMs.size() - 1)];
        ++*probes;
        switch (answer.kind) {
            case enginetest::Destination::Open: return {{rtt, enginetest::tcpReply(sent, 0x12)}};
            case enginetest::Destination::Closed: return {{rtt, enginetest::tcpReply(sent, 0x14)}};
            default: return {};
        }
    };
    quarn::Queue<GUITraceEvent> queue;
    GUITraceOutput sink(queue);
    TraceRequest request = portTestRequest(address, port);
    runTrace(request, sink, [&] { return std::make_unique<enginetest::ScriptedPacketInterface>(&clock, script); });
    results::ServerRow row;
    while (!queue.empty()) row.apply(queue.pop(), referenceTimeMs);
    return row.cells();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (std::string(argv[1]) == "--hold" && argc < 3)) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [LOOK] | --hold SECONDS [LOOK]\n", argv[0]);
        return 2;
    }
    const bool hold = std::string(argv[1]) == "--hold";
    const int lookArg = hold ? 3 : 2;
    const std::string scene = argc > lookArg && std::atoi(argv[argc - 1]) == 0 ? argv[argc - 1] : "";
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    CTolvaneApp app(argc, argv);
    RegisterServerListView();

    struct LabServer {
        CTCPService row;
        LabAnswer answer;
        bool tested;  // "Rerun All Tests" skips an unchecked row
    };
    using enginetest::Destination;
    const std::vector<LabServer> lab = {
        {{true, "www.lab.example", "198.18.3.10", "http", "80"}, {Destination::Open, {11, 13, 12}}, true},
        {{true, "www.lab.example", "198.18.3.10", "https", "443"}, {Destination::Open, {12, 14, 13}}, true},
        {{true, "mail.lab.example", "198.18.3.11", "smtp", "25"}, {Destination::Closed, {9, 10, 9}}, true},
        {{true, "db.lab.example", "198.18.3.12", "postgresql", "5432"}, {Destination::Silent, {}}, true},
        {{false, "backup.lab.example", "198.18.3.13", "ssh", "22"}, {}, false},
        {{true, "localhost", "127.0.0.1", "ipp", "631"}, {Destination::Open, {0}}, true},
        {{true, "proxy.lab.example", "198.18.3.14", "http-alt", "8080"}, {Destination::Open, {31, 35, 33}}, true},
        {{true, "ldap.lab.example", "198.18.3.15", "ldap", "389"}, {Destination::Closed, {14, 15, 14}}, true},
    };
    std::vector<CTCPService> servers;
    for (const LabServer& s : lab) servers.push_back(s.row);
    const QString list = settings.filePath("lab-servers.srt");
    QString error;
    if (!CTolvaneDoc::SaveRows(list, servers, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (!app.InitInstance({list})) return 1;
    CMainFrame* frame = app.GetMainFrame();
    if (argc > lookArg && std::atoi(argv[lookArg]) != 0) frame->SelectApplicationLook(static_cast<unsigned>(std::atoi(argv[lookArg])));

    // A finished "Rerun All Tests", rated against the default reference time.
    const std::uint32_t referenceMs = static_cast<std::uint32_t>(traceSettings::kReferenceTimeMs.defaultValue);
    auto* rows = frame->MDIGetActive()->findChild<CTraceResultListCtrl*>();
    if (!rows || rows->GetItemCount() != static_cast<int>(lab.size())) {
        std::fprintf(stderr, "the server list did not open\n");
        return 1;
    }
    for (int r = 0; r < rows->GetItemCount(); ++r) {
        const LabServer& s = lab[static_cast<std::size_t>(r)];
        if (!s.tested) continue;
        const results::ServerCells cells =
            PortTest(s.row.m_strAddress.toStdString(), s.row.m_strPort.toUInt(), s.answer, referenceMs);
        const std::string texts[] = {cells.address, cells.service, cells.port, cells.status, cells.rtt, cells.performance};
        for (int c = CTolvaneView::ColAddress; c <= CTolvaneView::ColPerformance; ++c)
            rows->SetItemText(r, c, QString::fromStdString(texts[c - CTolvaneView::ColAddress]));
    }
    rows->SelectRow(0);

    // "Start TCP Trace Route" on the first row: a firewall in front of the
    // server drops the expired probes of hop 4 without a word.
    using namespace testEvents;
    auto [queue, sink] = tracewindow::MakeRunParts();
    TraceOutput* w = frame->GetTracePane()->AddTrace(rows->GetItemText(0, CTolvaneView::ColName),
                                                     rows->GetItemText(0, CTolvaneView::ColAddress),
                                                     rows->GetItemText(0, CTolvaneView::ColService),
                                                     rows->GetItemText(0, CTolvaneView::ColPort), std::move(sink), nullptr);
    tracewindow::Connect(*w, std::move(queue), referenceMs, rows->GetItemText(0, CTolvaneView::ColRtt));
    const std::uint32_t r1 = ip(198, 18, 0, 1), r2 = ip(198, 18, 1, 1), r3 = ip(198, 18, 2, 1),
                        dest = ip(198, 18, 3, 10);
    tracewindow::Feed(*w, {
        traceStarted(dest),
        hopStarted(0), reply(0, r1, 1, 0), reply(0, r1, 1, 1), reply(0, r1, 2, 2), hopFinished(0, r1, "gw.lab.example"),
        hopStarted(1), reply(1, r2, 4, 0), reply(1, r2, 5, 1), reply(1, r2, 4, 2), hopFinished(1, r2, "edge1.lab.example"),
        hopStarted(2), reply(2, r3, 10, 0), reply(2, r3, 11, 1), reply(2, r3, 10, 2), hopFinished(2, r3, "core.lab.example"),
        hopStarted(3), timedOut(3, 0), timedOut(3, 1), timedOut(3, 2), hopFinished(3, 0, ""),
        hopStarted(4), open(4, dest, 12, 0), traceFinished(4, dest)});

    // A second trace beside it, to the mail server, still on its way (its tab
    // in front); neither stops the other.
    auto [mailQueue, mailSink] = tracewindow::MakeRunParts();
    TraceOutput* mail = frame->GetTracePane()->AddTrace(rows->GetItemText(2, CTolvaneView::ColName),
                                                        rows->GetItemText(2, CTolvaneView::ColAddress),
                                                        rows->GetItemText(2, CTolvaneView::ColService),
                                                        rows->GetItemText(2, CTolvaneView::ColPort), std::move(mailSink), nullptr);
    tracewindow::Connect(*mail, std::move(mailQueue), referenceMs, rows->GetItemText(2, CTolvaneView::ColRtt));
    const std::uint32_t r3b = ip(198, 18, 2, 2), mailServer = ip(198, 18, 3, 11);
    tracewindow::Feed(*mail, {
        traceStarted(mailServer),
        hopStarted(0), reply(0, r1, 1, 0), reply(0, r1, 2, 1), reply(0, r1, 1, 2), hopFinished(0, r1, "gw.lab.example"),
        hopStarted(1), reply(1, r2, 5, 0), reply(1, r2, 4, 1), reply(1, r2, 5, 2), hopFinished(1, r2, "edge1.lab.example"),
        hopStarted(2), reply(2, r3b, 8, 0)});
    frame->SetMessageText("Ready");
    // These two fill the screen, as a user keeps the window all day.
    if (!scene.empty()) frame->setGeometry(frame->screen()->availableGeometry());
    if (scene == "sorted") {
        auto* view = frame->MDIGetActive()->findChild<CTolvaneView*>();
        view->GetFilter()->setText(QStringLiteral("open"));
        view->OnHeaderClicked(CTolvaneView::ColRtt);
    } else if (scene == "side-by-side") {
        frame->GetTracePane()->DetachTrace(1);
    }

    Settle(600);
    if (hold) {
        std::printf("ready\n");
        std::fflush(stdout);
        Settle(1000 * std::atoi(argv[2]));
        app.ExitInstance(0);
        return 0;
    }
    const QPixmap shot = frame->grab();
    if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    app.ExitInstance(0);
    return 0;
}
