// How long File → Open history… takes on a big history: the file read into
// rounds and targets, the first target's hop statistics read, the window
// built, and its first paint (a grab paints
// every widget), each run timed apart; then the step of the slider to another
// round (its path read again from the file).
//   history_open_bench HISTORY.jsonl [RUNS]      (offscreen; see history_open_bench.sh)
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSlider>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "traceview/HistoryWindow.h"

namespace {

double msSince(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

void printFigure(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("   %-40s median %8.1f  min %8.1f  max %8.1f  (n=%zu)\n", what, ms[ms.size() / 2], ms.front(),
                ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s HISTORY.jsonl [RUNS]\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    std::vector<double> read, hops, window, total, step;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        results::WatchHistory history = results::WatchHistory::open(path);
        const double readMs = msSince(t);
        if (run == 0) {
            std::size_t rounds = history.rounds().size(), targets = history.targets().size();
            std::printf("%s: %zu rounds, %zu targets, %zu lines could not be read\n", path.c_str(), rounds, targets,
                        history.badLines());
        }
        history.loadHops(0);  // what the window does first, timed apart
        const double hopsMs = msSince(t) - readMs;
        HistoryWindow w(std::move(history));
        w.resize(900, 640);
        w.show();
        const QPixmap painted = w.grab();
        const double totalMs = msSince(t);
        read.push_back(readMs);
        hops.push_back(hopsMs);
        window.push_back(totalMs - readMs - hopsMs);
        total.push_back(totalMs);
        // One step back on the slider: the earlier round's path from the file.
        QElapsedTimer s;
        s.start();
        w.Rounds()->setValue(w.Rounds()->value() / 2);
        step.push_back(msSince(s));
        if (painted.isNull()) return 1;
    }
    std::printf("Open of a watch history in the history window (ms, warm page cache)\n");
    printFigure("read (lines, rounds, targets)", read);
    printFigure("first target's hop statistics", hops);
    printFigure("window built and first paint", window);
    printFigure("open to first paint", total);
    printFigure("slider step (a round's path read)", step);
    std::printf("   target: open to first paint <= 1000 ms\n");
    return 0;
}
