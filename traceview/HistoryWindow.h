// File → Open history…: a watcher's history file (tolvane-cli watch --history)
// in a window of its own: a target chooser, the chart of its RTT and loss over
// time, a slider over its rounds, and the chosen round's path in the trace
// window's hop rows, read-only.
//
//   HistoryWindow::AskAndOpen(frame);          // the file dialog, then the window or a message
//   QString error;
//   auto w = HistoryWindow::Open(path, &error);   // null and error set when the file is not one
//
// The window owns its WatchHistory; it reads a round's path from the file
// again when that round is chosen.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "results/WatchHistory.h"

class CTraceResultListCtrl;
class HistoryChart;
class QComboBox;
class QLabel;
class QSlider;

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit HistoryWindow(results::WatchHistory history, QWidget* parent = nullptr);

    // The history in path in a new window (not shown yet); null with the
    // reason in error when it cannot be read.
    static std::unique_ptr<HistoryWindow> Open(const QString& path, QString* error);
    // Asks for a file ("*.jsonl" and all files) and shows its window over
    // parent, or tells why it cannot. The window deletes itself when closed.
    static HistoryWindow* AskAndOpen(QWidget* parent);
    // What a file dialog offers.
    static QString FileFilter();

    QComboBox* Targets() const { return m_targets; }
    QSlider* Rounds() const { return m_slider; }
    HistoryChart* Chart() const { return m_chart; }
    CTraceResultListCtrl* Rows() const { return m_rows; }
    QLabel* Notice() const { return m_notice; }
    QLabel* RoundText() const { return m_roundText; }
    const results::WatchHistory& History() const { return m_history; }

private:
    void ShowTarget(int index);
    void ShowRound(int index);
    const results::HistoryTarget* Target() const;

    results::WatchHistory m_history;
    QComboBox* m_targets = nullptr;
    HistoryChart* m_chart = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_roundText = nullptr;
    QLabel* m_notice = nullptr;
    CTraceResultListCtrl* m_rows = nullptr;
};
