// Fills a trace window with a finished trace to a lab server and saves a
// picture of it: traceview_screenshot OUTPUT.png [empty|banner|settings|repeat|multipath|multipath-dark|
// multipath-wide|multipath-tab]
// ("empty": the pane with no trace; "banner": the link bar's picture on its fill;
// "settings": the trace settings dialog with its advanced part; "repeat": a trace
// in Repeat mode after a dozen rounds, with the statistics columns shown;
// "multipath": the picture of a multipath trace's paths, "multipath-dark" the
// same on a dark palette, "multipath-wide": a hop balanced over sixteen routers,
// "multipath-tab": a trace tab showing a picture).
// Under Xvfb: xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/traceview/traceview_screenshot docs/images/trace-window.png
#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>
#include <cstdio>

#include "MultipathSamples.h"
#include "TestEvents.h"
#include "app/CHyperlinkCaptionBar.h"
#include "settings/TraceSettings.h"
#include "tests/support/TraceWindowSetup.h"
#include "trace/RunSession.h"
#include "trace/TCPTraceThread.h"
#include "traceview/COutputWnd.h"
#include "traceview/CSettingsDialog.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/MultipathPicture.h"
#include "traceview/TraceOutput.h"
#include "traceview/TraceStatisticsColumns.h"

using namespace testEvents;

namespace {

// Rounds of a scripted path: times that wander a little (a fixed sequence, so
// the picture is the same every time), a router that answers only two probes
// of three (it limits its ICMP answers), and a server behind it that answers all.
class WanderingPath : public TraceRunner {
public:
    explicit WanderingPath(int& round) : m_round(round) {}
    void run(TraceRequest&, ITraceOutput& out) override {
        const int round = m_round++;
        const net::InetAddress dest(ip(198, 18, 6, 10), 443);
        const std::uint32_t routers[] = {ip(198, 18, 0, 1), ip(198, 18, 1, 1), ip(198, 18, 2, 1), ip(198, 18, 4, 1)};
        const std::uint32_t base[] = {1, 6, 19, 97};
        out.traceStarted(dest, 0, 30, 0);
        for (std::uint32_t h = 0; h < 4; ++h) {
            out.hopStarted(h + 1);
            const net::InetAddress router(routers[h], 0);
            for (std::uint32_t p = 0; p < 3; ++p) {
                const std::uint32_t n = static_cast<std::uint32_t>(round) * 3 + p;
                if (h == 2 && n % 3 == 1) {
                    out.probeTimedOut(p);
                    continue;
                }
                const std::uint32_t us = base[h] * 1000 + (n * 7919 + h * 104729) % (base[h] * 180 + 400);
                out.probeRoundTrip(p, us);
                out.hopReply(router, us / 1000, p);
            }
            out.hopFinished(router);
        }
        out.hopStarted(5);
        const std::uint32_t us = 131000 + (static_cast<std::uint32_t>(round) * 15485863u) % 6000;
        out.probeRoundTrip(0, us);
        out.destinationReply(dest, 0, us / 1000, true);
        out.traceFinished(dest);
    }

private:
    int& m_round;
};

// A dark theme's palette, to see that the picture follows it.
QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, QColor(220, 220, 220));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::Text, QColor(220, 220, 220));
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    return p;
}

}  // namespace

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
    if (mode == "multipath" || mode == "multipath-dark" || mode == "multipath-wide") {
        MultipathPicture picture;
        if (mode == "multipath-dark") picture.setPalette(darkPalette());
        picture.SetModel(mode == "multipath-wide" ? multipathSamples::wideHop(16) : multipathSamples::diamonds());
        picture.resize(picture.sizeHint());
        return save(picture);
    }
    COutputWnd pane;
    pane.resize(860, 330);
    if (mode == "empty") return save(pane);
    if (mode == "settings") {
        CSettingsDialog dialog(traceSettings::defaults());
        dialog.m_probesPerHop = 3;
        dialog.m_maxHops = 30;
        dialog.m_referenceTimeMs = 250;
        dialog.m_source = QStringLiteral("wg0");
        return save(dialog);
    }
    if (mode == "repeat") {
        pane.resize(1100, 330);
        static int rounds = 0;
        TraceOutput* w = pane.AddTrace("files.lab.example", "198.18.6.10", "https", "443",
                                       std::make_unique<RunSession>(TraceRequest{}, std::make_unique<WanderingPath>(rounds)));
        TraceRequest request;
        request.referenceTimeMs = 250;
        w->SetRequest(request);
        w->SetBaselineRtt("131");
        w->SetRoundGap(20);
        w->SetRoundFactory([] { return std::make_unique<RunSession>(TraceRequest{}, std::make_unique<WanderingPath>(rounds)); });
        for (int c = traceStatisticsColumns::ColLoss; c <= traceStatisticsColumns::ColJitter; ++c)
            w->GetList()->setColumnHidden(c, false);  // as chosen from the header's menu
        w->GetList()->setColumnWidth(TraceOutput::ColAddress, 110);
        w->GetList()->setColumnWidth(TraceOutput::ColServer, 230);
        w->GetList()->setColumnWidth(TraceOutput::ColPerformance, 130);
        w->SetRepeat(true);
        w->StartTimer(tracewindow::kTimer);
        w->StartThread();
        pane.show();
        // Taken while a round runs: its rows stand in place of the last round's until they come.
        waitFor([&] { return w->GetRounds() >= 12 && w->IsRunning() && w->GetList()->GetItemCount() == 5; }, 30000);
        if (!pane.grab().save(QString::fromLocal8Bit(argv[1]))) {
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
            return 1;
        }
        return 0;
    }
    if (mode == "multipath-tab") pane.resize(1280, 420);
    pane.AddTrace("www.lab.example", "198.18.3.10", "http", "80", nullptr, nullptr);
    // A server beyond a slow link: hop 3 is balanced over two routers ("**"),
    // hop 4 drops expired probes without a word, hop 5 has no reverse name.
    auto [queue, sink] = tracewindow::MakeRunParts();
    TraceOutput* w = pane.AddTrace("files.lab.example", "198.18.6.10", "https", "443", std::move(sink), nullptr);
    tracewindow::Connect(*w, std::move(queue), 250, "131");
    const std::uint32_t r1 = ip(198, 18, 0, 1), r2 = ip(198, 18, 1, 1), r3 = ip(198, 18, 2, 1),
                        r3b = ip(198, 18, 2, 9), r5 = ip(198, 18, 4, 1), r6 = ip(198, 18, 5, 1),
                        dest = ip(198, 18, 6, 10);
    tracewindow::Feed(*w, {
        traceStarted(dest),
        hopStarted(0), reply(0, r1, 1, 0), reply(0, r1, 2, 1), reply(0, r1, 1, 2), hopFinished(0, r1, "gw.lab.example"),
        hopStarted(1), reply(1, r2, 6, 0), reply(1, r2, 7, 1), reply(1, r2, 6, 2), hopFinished(1, r2, "edge1.lab.example"),
        hopStarted(2), reply(2, r3, 18, 0), reply(2, r3b, 21, 1), reply(2, r3, 19, 2), hopFinished(2, r3, "core.lab.example"),
        hopStarted(3), timedOut(3, 0), timedOut(3, 1), timedOut(3, 2), hopFinished(3, 0, ""),
        hopStarted(4), reply(4, r5, 96, 0), reply(4, r5, 101, 1), reply(4, r5, 98, 2), hopFinished(4, r5, ""),
        hopStarted(5), reply(5, r6, 131, 0), reply(5, r6, 128, 1), reply(5, r6, 134, 2), hopFinished(5, r6, "slow-link.lab.example"),
        hopStarted(6), open(6, dest, 133, 0), traceFinished(6, dest)});
    if (mode == "multipath-tab") {
        w->EnableMultipathToggle(true);
        w->GetMultipathBox()->setChecked(true);
        w->ShowPaths(multipathSamples::diamonds());
    }

    return save(pane);
}
