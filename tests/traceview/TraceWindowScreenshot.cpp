// Fills a trace window with a finished trace to a lab server and saves a
// picture of it: traceview_screenshot OUTPUT.png [empty|banner]
// ("empty": the pane with no trace; "banner": the link bar's picture on its fill).
// Under Xvfb: xvfb-run -s "-screen 0 1280x1024x24" build/tests/traceview/traceview_screenshot docs/images/trace-window.png
#include <QApplication>
#include <QPixmap>
#include <QStyleFactory>
#include <cstdio>

#include "TestEvents.h"
#include "trace/GUITraceOutput.h"
#include "app/CHyperlinkCaptionBar.h"
#include "traceview/COutputWnd.h"
#include "traceview/TraceOutput.h"

using namespace testEvents;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));

    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    auto save = [&](QWidget& w) {
        w.show();
        waitFor([] { return false; }, 400);  // let it lay out and paint
        if (!w.grab().save(QString::fromLocal8Bit(argv[1]))) {
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
            return 1;
        }
        return 0;
    };
    if (mode == "banner") {
        CHyperlinkCaptionBar bar;
        bar.resize(900, CHyperlinkCaptionBar::kHeight);
        return save(bar);
    }
    COutputWnd pane;
    pane.resize(860, 330);
    if (mode == "empty") return save(pane);
    auto queue = std::make_unique<quarn::Queue<GUITraceEvent>>();
    auto sink = std::make_unique<GUITraceOutput>(*queue);
    pane.AddTrace("web-lab", "198.18.3.10", "http", "80", nullptr, nullptr);
    TraceOutput* w = pane.AddTrace("www.lab.example", "198.18.3.10", "http", "80", std::move(sink), nullptr);
    w->SetQueue(std::move(queue));
    TraceRequest request;
    request.referenceTimeMs = 250;
    w->SetRequest(request);
    w->SetBaselineRtt("42");
    w->StartTimer(101);

    const std::uint32_t r1 = ip(198, 18, 0, 1), r2 = ip(198, 18, 1, 1), r3 = ip(198, 18, 2, 1),
                        r3b = ip(198, 18, 2, 9), r5 = ip(198, 18, 4, 1), dest = ip(198, 18, 3, 10);
    const std::vector<GUITraceEvent> events = {
        traceStarted(dest),
        hopStarted(0), reply(0, r1, 1, 0), reply(0, r1, 2, 1), reply(0, r1, 1, 2), hopFinished(0, r1, "gw.lab.example"),
        hopStarted(1), reply(1, r2, 14, 0), reply(1, r2, 16, 1), reply(1, r2, 15, 2), hopFinished(1, r2, "edge1.lab.example"),
        hopStarted(2), reply(2, r3, 48, 0), reply(2, r3b, 52, 1), reply(2, r3, 50, 2), hopFinished(2, r3, "core.lab.example"),
        hopStarted(3), timedOut(3, 0), timedOut(3, 1), timedOut(3, 2), hopFinished(3, 0, ""),
        hopStarted(4), reply(4, r5, 120, 0), reply(4, r5, 130, 1), reply(4, r5, 125, 2), hopFinished(4, r5, ""),
        hopStarted(5), reply(5, r5, 250, 0), reply(5, r5, 260, 1), reply(5, r5, 240, 2), hopFinished(5, r5, "slow-link.lab.example"),
        hopStarted(6), open(6, dest, 12, 0), traceFinished(6, dest)};
    for (const auto& e : events) w->GetQueue()->push(e);
    w->DrainEvents(101);

    return save(pane);
}
