// The history window on real widgets: a watcher's file from the lab opens with
// its targets and rounds, the slider (and the keyboard) steps through the
// rounds and the rows follow with that round's path, bad lines are counted
// aloud, and a file that is not a history is refused with the reason.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/DialogAnswers.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/HistoryChart.h"
#include "traceview/HistoryWindow.h"
#include "traceview/TraceOutput.h"

namespace {

QByteArray LabRounds() {
    QFile f(QStringLiteral(TOLVANE_HISTORY_SAMPLE));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

class HistoryWindowTest : public ::testing::Test {
protected:
    QString Write(const char* name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return path;
    }
    std::unique_ptr<HistoryWindow> OpenOrFail(const QString& path) {
        QString error;
        auto w = HistoryWindow::Open(path, &error);
        EXPECT_TRUE(w) << error.toStdString();
        return w;
    }
    QTemporaryDir m_dir;
};

QString Cell(const HistoryWindow& w, int row, int column) { return w.Rows()->GetItemText(row, column); }

TEST_F(HistoryWindowTest, ShowsTheTargetsAndTheRoundsWithTheLatestFirst) {
    auto w = OpenOrFail(Write("lab.jsonl", LabRounds()));
    ASSERT_TRUE(w);
    w->show();
    ASSERT_EQ(w->Targets()->count(), 3);
    EXPECT_EQ(w->Targets()->itemText(0), "server:80 (198.18.4.100)");
    EXPECT_EQ(w->Targets()->itemText(1), "server:81 (198.18.4.100)");
    EXPECT_EQ(w->Targets()->itemText(2), "neighbour:80 (198.18.1.20)");
    EXPECT_EQ(w->Rounds()->minimum(), 0);
    EXPECT_EQ(w->Rounds()->maximum(), 2);
    EXPECT_EQ(w->Rounds()->value(), 2);
    EXPECT_EQ(w->Chart()->Marked(), 2);
    EXPECT_EQ(w->Chart()->SeriesNames(), (QStringList{"Hop 1", "Hop 2", "Hop 3", "Hop 4", "Loss %"}));
    EXPECT_TRUE(w->RoundText()->text().contains("Round 3 (3 of 3)")) << w->RoundText()->text().toStdString();
    EXPECT_TRUE(w->RoundText()->text().contains("2026-12-21 16:02:00 UTC"));
    EXPECT_FALSE(w->Notice()->isVisible());
    // The rows are the trace window's columns, and nothing in them can run.
    EXPECT_EQ(w->Rows()->GetColumnTitle(TraceOutput::ColRtt), "RTT");
    ASSERT_EQ(w->Rows()->GetItemCount(), 4);
    EXPECT_EQ(Cell(*w, 3, TraceOutput::ColServer), "Destination reached, port open.");
}

TEST_F(HistoryWindowTest, TheSliderAndTheKeysShowThatRoundsPath) {
    auto w = OpenOrFail(Write("lab.jsonl", LabRounds()));
    ASSERT_TRUE(w);
    w->show();
    EXPECT_EQ(Cell(*w, 1, TraceOutput::ColAddress), "198.18.2.9") << "the latest round's route";
    EXPECT_EQ(Cell(*w, 1, TraceOutput::ColServer), "r2b");

    w->Rounds()->setValue(0);
    EXPECT_EQ(w->Chart()->Marked(), 0);
    ASSERT_EQ(w->Rows()->GetItemCount(), 4);
    EXPECT_EQ(Cell(*w, 1, TraceOutput::ColAddress), "198.18.2.2");
    EXPECT_EQ(Cell(*w, 1, TraceOutput::ColServer), "r2");
    EXPECT_TRUE(w->RoundText()->text().contains("Round 1 (1 of 3)"));

    // From the keyboard: End goes to the last round, Left steps back one.
    w->activateWindow();
    w->Rounds()->setFocus();
    QTest::keyClick(w->Rounds(), Qt::Key_End);
    EXPECT_EQ(w->Chart()->Marked(), 2);
    QTest::keyClick(w->Rounds(), Qt::Key_Left);
    EXPECT_EQ(w->Rounds()->value(), 1);
    EXPECT_TRUE(w->RoundText()->text().contains("loss")) << w->RoundText()->text().toStdString();

    // A click in the chart picks the round under it.
    const QRect area = w->Chart()->rect();
    QTest::mouseClick(w->Chart(), Qt::LeftButton, {}, QPoint(area.width() - 50, area.height() / 2));
    EXPECT_EQ(w->Rounds()->value(), 2);

    // A target only port-tested: its own RTT line, no path, and the verdict said.
    w->Targets()->setCurrentIndex(1);
    EXPECT_EQ(w->Chart()->SeriesNames(), (QStringList{"RTT", "Loss %"}));
    EXPECT_EQ(w->Rows()->GetItemCount(), 0);
    EXPECT_TRUE(w->RoundText()->text().contains("Timeout"));
    EXPECT_TRUE(w->RoundText()->text().contains("no trace in this round"));
}

TEST_F(HistoryWindowTest, AFileWithBadLinesOpensAndSaysHowMany) {
    QByteArray bytes = LabRounds();
    const QByteArray first = bytes.left(bytes.indexOf('\n') + 1);
    bytes.insert(first.size(), "{\"schema\": 9}\n");
    bytes.append(first.left(first.size() / 3));  // a watcher killed mid-write
    auto w = OpenOrFail(Write("bad.jsonl", bytes));
    ASSERT_TRUE(w);
    w->show();
    EXPECT_TRUE(w->Notice()->isVisible());
    EXPECT_EQ(w->Notice()->text(), "2 lines could not be read");
    EXPECT_EQ(w->Rounds()->maximum(), 2) << "every good round kept";
}

TEST_F(HistoryWindowTest, ALongFileOpensWhole) {
    // Long enough to be read in slices on several threads.
    const QByteArray lab = LabRounds();
    QByteArray bytes;
    while (bytes.size() < (3 << 20)) bytes += lab;
    auto w = OpenOrFail(Write("long.jsonl", bytes));
    ASSERT_TRUE(w);
    const int rounds = static_cast<int>(bytes.count('\n'));
    EXPECT_EQ(w->Rounds()->maximum(), rounds - 1);
    EXPECT_EQ(w->Rows()->GetItemCount(), 4);
}

TEST_F(HistoryWindowTest, AFileThatIsNoHistoryIsRefusedWithItsReason) {
    const QString csv = Write("servers.csv", "Name,Port\nweb,80\n");
    QString error;
    EXPECT_FALSE(HistoryWindow::Open(csv, &error));
    EXPECT_TRUE(error.contains("servers.csv is not a watch history")) << error.toStdString();
    EXPECT_FALSE(HistoryWindow::Open(Write("empty.jsonl", ""), &error));
    EXPECT_TRUE(error.contains("is empty")) << error.toStdString();

    // Through File -> Open history…: the dialog, then the reason in a message box.
    QWidget frame;
    testDialogs::DialogAnswers answers(QStringLiteral("All files (*)"), csv);
    EXPECT_EQ(HistoryWindow::AskAndOpen(&frame), nullptr);
    EXPECT_TRUE(answers.dialogSeen);
    EXPECT_TRUE(answers.message.contains("is not a watch history")) << answers.message.toStdString();
}

}  // namespace
