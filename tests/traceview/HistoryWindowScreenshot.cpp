// Opens a watch history in the history window and saves a picture of it:
//   history_screenshot HISTORY.jsonl OUTPUT.png [TARGET [ROUND]]
// (TARGET and ROUND: indexes, the first target and its latest round by default).
// The README's picture: bash scripts/screenshots.sh, which makes the history
// with bench/history/make_history.py and runs this under Xvfb.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSlider>
#include <QStyleFactory>
#include <cstdio>

#include "traceview/HistoryWindow.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s HISTORY.jsonl OUTPUT.png [TARGET [ROUND]]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QString error;
    auto window = HistoryWindow::Open(QString::fromLocal8Bit(argv[1]), &error);
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (argc > 3) window->Targets()->setCurrentIndex(std::atoi(argv[3]));
    if (argc > 4) window->Rounds()->setValue(std::atoi(argv[4]));
    window->resize(900, 640);
    window->show();
    QElapsedTimer settle;  // let it lay out and paint
    settle.start();
    while (settle.elapsed() < 400) QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!window->grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
