// Opens a watch history in the history window and saves a picture of it:
//   history_screenshot HISTORY.jsonl OUTPUT.png [TARGET [ROUND [dark]]]
// (TARGET and ROUND: indexes, the first target and its latest round by default;
// "dark": on a dark palette, to see that the chart follows it).
// The README's picture: bash scripts/screenshots.sh, which makes the history
// with bench/history/make_history.py and runs this under Xvfb.
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QPalette>
#include <QElapsedTimer>
#include <QSlider>
#include <QStyleFactory>
#include <cstdio>
#include <cstring>

#include "traceview/HistoryWindow.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s HISTORY.jsonl OUTPUT.png [TARGET [ROUND]]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    if (argc > 5 && std::strcmp(argv[5], "dark") == 0) {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
        dark.setColor(QPalette::Text, QColor(220, 220, 220));
        dark.setColor(QPalette::Button, QColor(45, 45, 48));
        dark.setColor(QPalette::ButtonText, QColor(220, 220, 220));
        dark.setColor(QPalette::Mid, QColor(90, 90, 95));
        dark.setColor(QPalette::Highlight, QColor(80, 140, 220));
        QApplication::setPalette(dark);
    }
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
