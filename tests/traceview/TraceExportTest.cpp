// The trace window's File → Export through Qt's own save dialog, read back by
// Python's csv and json modules and checked against the command line's
// schema; a write that cannot happen; Copy's clipboard text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>

#include "TestEvents.h"
#include "shell/Resource.h"
#include "trace/RunSession.h"
#include "trace/TCPTraceThread.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/TraceOutput.h"
#include "traceview/TraceStatisticsColumns.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/TraceWindowSetup.h"

using namespace testEvents;

namespace {

const std::uint32_t kRouter = ip(198, 18, 1, 1);
const std::uint32_t kServer = ip(198, 18, 4, 100);

// r1 answers in 3 ms, hop 2 stays silent, the server's port answers "open".
class ThreeHops : public TraceRunner {
public:
    void run(TraceRequest&, ITraceOutput& out) override {
        const net::InetAddress server(kServer, 80);
        out.traceStarted(server, 0, 3, 0);
        out.hopStarted(1);
        out.hopReply(net::InetAddress(kRouter, 0), 3, 0);
        out.hopReply(net::InetAddress(kRouter, 0), 5, 1);
        out.hopFinished(net::InetAddress(kRouter, 0));
        out.hopStarted(2);
        out.probeTimedOut(0);
        out.probeTimedOut(1);
        out.hopFinished(net::InetAddress(0u, 0));
        out.hopStarted(3);
        out.destinationReply(server, 0, 7, true);
        out.traceFinished(server);
    }
};

// Hops and statistics as Python reads them, one line per row.
const char* kReadJson = R"(
import json, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
print(doc['target'], doc['address'], doc['port'], doc['reached'], doc['stopped'])
for h in doc['hops']:
    print(h['hop'], h['address'] or '-', h['rtt_ms'], len(h['probes']))
for s in doc['statistics']:
    print(s['hop'], s['address'] or '-', s['statistics']['sent'], s['statistics']['answered'])
)";
const char* kReadCsv = R"(
import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    for row in csv.DictReader(f):
        print(row['hop'], row['address'] or '-', row['sent'], row['answered'], row['loss_percent'])
)";

class TraceExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<TraceOutput>(
            std::make_unique<RunSession>(TraceRequest{}, std::make_unique<ThreeHops>()));
        TraceRequest request;
        request.host = "server";
        request.firstPort = 80;
        request.hopCount = 30;
        request.probesPerHop = 2;
        request.referenceTimeMs = 250;
        window->SetRequest(request);
        window->SetTraceTarget("server", "198.18.4.100", "http", "80");
        window->StartTimer(tracewindow::kTimer);
        ASSERT_TRUE(window->StartThread());
        ASSERT_TRUE(waitFor([&] { return !window->IsRunning(); }, 10000));
        ASSERT_EQ(window->GetList()->GetItemCount(), 3);
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    std::unique_ptr<TraceOutput> window;
};

TEST_F(TraceExport, TheFileTakesItsFormatFromItsNameOrTheChosenFilter) {
    const struct {
        const char* filter;  // chosen in the dialog
        const char* typed;   // the name typed
        const char* written; // the file that appears
        exportFile::Format format;
    } cases[] = {
        {"JSON files (*.json)", "a", "a.json", exportFile::Format::Json},
        {"CSV files (*.csv)", "b", "b.csv", exportFile::Format::Csv},
        {"CSV files (*.csv)", "c.JSON", "c.JSON", exportFile::Format::Json},  // the name's extension wins
        {"JSON files (*.json)", "d.txt", "d.txt.json", exportFile::Format::Json},  // another kind: the filter's is added
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        testDialogs::DialogAnswers answers(QString::fromUtf8(c.filter), path(QString::fromUtf8(c.typed)));
        window->OnCommand(ids::kFileExport);
        EXPECT_TRUE(answers.dialogSeen);
        EXPECT_TRUE(answers.message.isEmpty()) << answers.message.toStdString();
        QFile file(path(QString::fromUtf8(c.written)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), window->ExportText(c.format));
    }
}

TEST_F(TraceExport, JsonFollowsTheSchemaAndCsvReadsBackInPython) {
    const struct {
        const char* filter;
        const char* name;
        const char* reader;
        const char* expected;
    } cases[] = {
        {"JSON files (*.json)", "trace.json", kReadJson,
         "server 198.18.4.100 80 True False\n"
         "1 198.18.1.1 4 2\n"        // the mean of 3 and 5 ms, both probes
         "2 - None 2\n"              // silent: no time, both probes lost
         "3 198.18.4.100 7 1\n"      // the destination's one answer
         "1 198.18.1.1 2 2\n"
         "2 - 2 0\n"
         "3 198.18.4.100 1 1\n"},
        {"CSV files (*.csv)", "trace.csv", kReadCsv,
         "1 198.18.1.1 2 2 0\n"
         "2 - 2 0 100\n"
         "3 198.18.4.100 1 1 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testDialogs::DialogAnswers answers(QString::fromUtf8(c.filter), path(QString::fromUtf8(c.name)));
        window->Export();
        ASSERT_TRUE(QFile::exists(path(QString::fromUtf8(c.name))));
        EXPECT_EQ(testDialogs::python({QStringLiteral("-c"), QString::fromUtf8(c.reader), path(QString::fromUtf8(c.name))}),
                  QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(testDialogs::python({QStringLiteral(TOLVANE_SCHEMA_CHECK), QStringLiteral(TOLVANE_JSON_SCHEMA), path("trace.json")}),
              QString());
}

TEST_F(TraceExport, AWriteThatCannotHappenSaysWhyAndLosesNothing) {
    // Below a plain file no file can be made, root or not.
    QFile plain(path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("kept\n");
    plain.close();
    // The save dialog offers no such name; the export's write gets it as it would a
    // folder that went away after the choice.
    const QString target = path("plain/trace.json");
    {
        testDialogs::DialogAnswers answers(exportFile::JsonFilter(), target);
        EXPECT_FALSE(exportFile::Write(window.get(), target, window->ExportText(exportFile::Format::Json)));
        EXPECT_TRUE(answers.message.startsWith(QStringLiteral("Could not export to %1:\n").arg(target)))
            << answers.message.toStdString();
        EXPECT_GT(answers.message.size(), QStringLiteral("Could not export to %1:\n").arg(target).size() + 10)
            << "no reason given";
    }
    EXPECT_EQ(window->GetList()->GetItemCount(), 3);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    EXPECT_EQ(plain.readAll(), "kept\n");
    plain.close();

    // An existing export is replaced whole, and a later export to a good place works.
    {
        QFile old(path("again.json"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older export\n");
    }
    testDialogs::DialogAnswers answers(exportFile::JsonFilter(), path("again.json"));
    window->Export();
    EXPECT_TRUE(answers.message.isEmpty());
    QFile again(path("again.json"));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll().toStdString(), window->ExportText(exportFile::Format::Json));
}

TEST_F(TraceExport, CopyPutsTheShownColumnsOfEveryHopOnTheClipboard) {
    CCmdUI ui;
    ASSERT_TRUE(window->OnUpdateCommand(ids::kEditCopy, ui));
    EXPECT_TRUE(ui.enabled);
    // The loss column shown from the header's menu is copied too.
    window->GetList()->setColumnHidden(traceStatisticsColumns::ColLoss, false);
    ASSERT_TRUE(window->OnCommand(ids::kEditCopy));
    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << QGuiApplication::clipboard()->text().toStdString();  // header, 3 hops, ""
    EXPECT_EQ(lines[0].toStdString(), "Hop\tIP Address\tServer\tRound trip time ( ms )\tPerformance\tLoss %\tReason");
    for (int row = 0; row < 3; ++row) {
        const QStringList cells = lines[row + 1].split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), 7) << lines[row + 1].toStdString();
        EXPECT_EQ(cells[6], "") << "answers and time-outs give no reason";
        for (int c = 0; c < 5; ++c) EXPECT_EQ(cells[c], window->GetList()->GetItemText(row, c));
        EXPECT_EQ(cells[5], window->GetList()->GetItemText(row, traceStatisticsColumns::ColLoss));
    }
    EXPECT_EQ(lines[1].section(QLatin1Char('\t'), 1, 1), "198.18.1.1");
    EXPECT_EQ(lines[2].section(QLatin1Char('\t'), 5, 5), "100%");
    EXPECT_EQ(lines[4], "");

    // A window without hops has nothing to copy or export.
    TraceOutput idle(nullptr, nullptr);
    for (int id : {ids::kEditCopy, ids::kFileExport}) {
        CCmdUI none;
        ASSERT_TRUE(idle.OnUpdateCommand(id, none));
        EXPECT_FALSE(none.enabled) << id;
    }
}

}  // namespace
