// A list of 10,000 servers: open (load the file and fill the view), scroll
// from top to bottom a page at a time with repainting, and save (read the rows
// back from the view and write the file). Run with QT_QPA_PLATFORM=offscreen:
//   build/bench/servers/server_list_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>

#include "servers/CTolvaneDoc.h"
#include "servers/view/CTolvaneView.h"
#include "shell/Resource.h"
#include "tests/servers/ViewTestHost.h"
#include "traceview/CTraceResultListCtrl.h"

namespace {

constexpr int kServers = 10000;

QString ListPath() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("big.srt"));
        std::vector<CTCPService> rows;
        rows.reserve(kServers);
        for (int i = 0; i < kServers; ++i)
            rows.emplace_back(i % 3 != 0, QStringLiteral("server-%1.lab").arg(i),
                              QStringLiteral("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1), QStringLiteral("http"),
                              QStringLiteral("80"));
        CTolvaneDoc::SaveRows(p, rows);
        return p;
    }();
    return path;
}

ViewTestHost& Host() {
    static ViewTestHost host;
    return host;
}

// The big list loaded into a server list view, as a document window opens it.
struct OpenedList {
    CTolvaneDoc doc;
    bool loaded = doc.Load(ListPath());  // before the view is made, as the document template does
    CTolvaneView view{doc, Host()};
    explicit OpenedList(bool shown) {
        view.OnInitialUpdate();
        if (!shown) return;
        view.resize(1000, 700);
        view.show();
    }
};

void BM_OpenList(benchmark::State& state) {
    for (auto _ : state) {
        OpenedList list(true);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(list.view.GetList()->GetItemCount());
    }
}
BENCHMARK(BM_OpenList)->Unit(benchmark::kMillisecond);

void BM_ScrollList(benchmark::State& state) {
    OpenedList list(true);
    CTolvaneView& view = list.view;
    QScrollBar* bar = view.GetList()->verticalScrollBar();
    for (auto _ : state) {
        for (int v = bar->minimum(); v <= bar->maximum(); v += bar->pageStep()) {
            bar->setValue(v);
            view.GetList()->viewport()->repaint();
        }
    }
    state.counters["pages"] = (bar->maximum() - bar->minimum()) / std::max(1, bar->pageStep()) + 1;
}
BENCHMARK(BM_ScrollList)->Unit(benchmark::kMillisecond);

// What the window does four times a second while idle: the enabling rules of
// every server command, with the last row selected. Its cost must not grow with
// the list (the selected row comes from the selection, not a walk of the rows).
void BM_CommandUpdate(benchmark::State& state) {
    OpenedList list(true);
    CTraceResultListCtrl* rows = list.view.GetList();
    while (rows->GetItemCount() > state.range(0)) rows->DeleteItem(rows->GetItemCount() - 1);
    rows->SelectRow(rows->GetItemCount() - 1);
    const int ids[] = {ids::kRunPortTest, ids::kRerunPortOpen, ids::kAddServer, ids::kEditServer,
                       ids::kDeleteServer, ids::kRerunAllTests, ids::kStartTraceRoute};
    for (auto _ : state)
        for (int id : ids) {
            CCmdUI ui;
            benchmark::DoNotOptimize(list.view.OnUpdateCommand(id, ui));
        }
    state.counters["rows"] = static_cast<double>(rows->GetItemCount());
}
BENCHMARK(BM_CommandUpdate)->Arg(10)->Arg(kServers)->Unit(benchmark::kMicrosecond);

void BM_SaveList(benchmark::State& state) {
    OpenedList list(false);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("saved.srt"));
    for (auto _ : state) benchmark::DoNotOptimize(CTolvaneDoc::SaveRows(out, list.view.GetRows()));
}
BENCHMARK(BM_SaveList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
