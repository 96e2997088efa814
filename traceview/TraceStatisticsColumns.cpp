#include "traceview/TraceStatisticsColumns.h"

#include "results/StatisticsCells.h"
#include "traceview/CTraceResultListCtrl.h"

namespace traceStatisticsColumns {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

void Insert(CTraceResultListCtrl& list) {
    list.InsertColumn(ColLoss, QStringLiteral("Loss %"), Qt::AlignRight, 120);
    list.InsertColumn(ColBest, QStringLiteral("Best"), Qt::AlignRight, 60);
    list.InsertColumn(ColWorst, QStringLiteral("Worst"), Qt::AlignRight, 60);
    list.InsertColumn(ColStdDev, QStringLiteral("StDev"), Qt::AlignRight, 60);
    list.InsertColumn(ColJitter, QStringLiteral("Jitter"), Qt::AlignRight, 60);
    for (int c = ColLoss; c <= ColJitter; ++c) list.setColumnHidden(c, true);
    list.SetOptionalColumns({ColLoss, ColBest, ColWorst, ColStdDev, ColJitter});
}

void Show(CTraceResultListCtrl& list) {
    for (int c = ColLoss; c <= ColJitter; ++c) list.setColumnHidden(c, false);
}

void Fill(CTraceResultListCtrl& list, const results::PathStatistics& path,
          const std::vector<results::PreciseRoundTrips>& precise, const std::vector<results::LossReading>* readings) {
    const std::vector<bool> limited = path.rateLimited();
    const int rows = std::min(list.GetItemCount(), static_cast<int>(path.hops().size()));
    for (int r = 0; r < rows; ++r) {
        const results::ProbeStatistics& s = path.hops()[static_cast<std::size_t>(r)];
        const bool marked = limited[static_cast<std::size_t>(r)];
        const results::StatisticsCells c = results::statisticsCells(s, marked);
        const std::string reading = readings && static_cast<std::size_t>(r) < readings->size()
                                        ? results::lossReadingText((*readings)[static_cast<std::size_t>(r)])
                                        : std::string();
        list.SetItemText(r, ColLoss, q(reading.empty() ? c.loss : c.loss + "  " + reading));
        list.SetItemText(r, ColBest, q(c.best));
        list.SetItemText(r, ColWorst, q(c.worst));
        list.SetItemText(r, ColStdDev, q(c.stdDev));
        list.SetItemText(r, ColJitter, q(c.jitter));
        std::string tip = results::statisticsTooltip(s, marked);
        const std::string times =
            static_cast<std::size_t>(r) < precise.size() ? precise[static_cast<std::size_t>(r)].text() : std::string();
        if (!times.empty()) tip = tip.empty() ? times : tip + "\n" + times;
        if (!reading.empty()) tip = tip.empty() ? reading : tip + "\n" + reading;
        list.SetItemToolTip(r, -1, q(tip));
    }
}

}  // namespace traceStatisticsColumns
