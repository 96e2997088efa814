#include "servers/view/ServerListExport.h"

#include <QFileInfo>
#include <QMetaType>
#include <memory>

#include "results/CellText.h"
#include "results/PortText.h"
#include "servers/view/CTolvaneView.h"
#include "traceview/CTraceResultListCtrl.h"

namespace {

struct RowResult {
    std::vector<results::ProbeRecord> probes;
    std::optional<std::int64_t> meanMs;
    std::optional<results::ProbeStatistics> statistics;
};
using RowResultPtr = std::shared_ptr<RowResult>;

// On the Status cell: a change of column 0 (Name) reads as the user's check box.
constexpr int kResultRole = Qt::UserRole + 7;
constexpr int kResultColumn = CTolvaneView::ColStatus;

}  // namespace

Q_DECLARE_METATYPE(RowResultPtr)

namespace serverListExport {

namespace {

using Col = CTolvaneView::Column;

std::string text(const CTraceResultListCtrl& list, int row, int column) {
    return list.GetItemText(row, column).toStdString();
}

}  // namespace

void Note(CTraceResultListCtrl& list, int row, const results::ServerRow& rules, const GUITraceEvent& event) {
    QTreeWidgetItem* item = list.topLevelItem(row);
    if (!item) return;
    auto result = item->data(kResultColumn, kResultRole).value<RowResultPtr>();
    if (!result || event.kind == EventKind::TraceStarted) {
        result = std::make_shared<RowResult>();
        item->setData(kResultColumn, kResultRole, QVariant::fromValue(result));
    }
    if (auto probe = results::probeRecordOf(event)) result->probes.push_back(*probe);
    result->meanMs = rules.meanMs();
    if (rules.statistics().sent() > 0) result->statistics = rules.statistics();
}

void Forget(CTraceResultListCtrl& list, int row) {
    const int first = row < 0 ? 0 : row;
    const int last = row < 0 ? list.GetItemCount() - 1 : row;
    for (int r = first; r <= last; ++r)
        if (QTreeWidgetItem* item = list.topLevelItem(r)) item->setData(kResultColumn, kResultRole, QVariant());
}

QVariant RecordOf(const CTraceResultListCtrl& list, int row) {
    const QTreeWidgetItem* item = list.topLevelItem(row);
    return item ? item->data(kResultColumn, kResultRole) : QVariant();
}

void SetRecord(CTraceResultListCtrl& list, int row, const QVariant& record) {
    if (QTreeWidgetItem* item = list.topLevelItem(row)) item->setData(kResultColumn, kResultRole, record);
}

std::vector<results::ServerRecord> Records(const CTraceResultListCtrl& list,
                                           const results::CatalogueLookup& nameToPort) {
    std::vector<results::ServerRecord> records;
    for (int r = 0; r < list.GetItemCount(); ++r) {
        results::ServerRecord s;
        s.checked = list.GetCheck(r);
        s.name = text(list, r, Col::ColName);
        s.cells.address = text(list, r, Col::ColAddress);
        s.cells.service = text(list, r, Col::ColService);
        s.cells.port = text(list, r, Col::ColPort);
        s.cells.status = text(list, r, Col::ColStatus);
        s.cells.rtt = text(list, r, Col::ColRtt);
        s.cells.performance = text(list, r, Col::ColPerformance);
        // The status tooltip holds the reason of an "Error" first, then the statistics.
        if (s.cells.status == results::kError)
            s.cells.reason = list.GetItemToolTip(r, Col::ColStatus).section(QStringLiteral("\n\n"), 0, 0).toStdString();
        if (const results::PortChoice choice = results::portOfRow(s.cells.port, nameToPort)) s.port = *choice.port;
        if (const auto result = list.topLevelItem(r)->data(kResultColumn, kResultRole).value<RowResultPtr>()) {
            s.probes = result->probes;
            s.meanMs = result->meanMs;
            s.statistics = result->statistics;
        }
        records.push_back(std::move(s));
    }
    return records;
}

std::string Text(const std::vector<results::ServerRecord>& servers, exportFile::Format format,
                 const std::optional<std::string>& file) {
    return exportFile::Capture([&](std::FILE* out) {
        if (format == exportFile::Format::Csv) return results::writeServerCsv(out, servers);
        results::JsonWriter json(out);
        results::beginServerDocument(json, file);
        for (const results::ServerRecord& s : servers) results::writeServer(json, s, true);
        results::endServerDocument(json, true, false);
    });
}

void Export(QWidget* parent, const CTraceResultListCtrl& list, const results::CatalogueLookup& nameToPort,
            const QString& documentPath) {
    const QString proposed = documentPath.isEmpty() ? QStringLiteral("servers") : QFileInfo(documentPath).completeBaseName();
    const auto target = exportFile::Ask(parent, proposed);
    if (!target) return;
    std::optional<std::string> file;
    if (!documentPath.isEmpty()) file = documentPath.toStdString();
    exportFile::Write(parent, target->path, Text(Records(list, nameToPort), target->format, file));
}

}  // namespace serverListExport
