// The server list's File → Export: every row as `tolvane-cli list --run` writes
// it (JSON) or as its CSV, from the cells the list shows and what each row's
// last test measured. That record travels with the row's item, so rows that
// move or go keep or lose it with them.
#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <string>
#include <vector>

#include "results/ServerDocument.h"
#include "results/ServiceName.h"
#include "trace/GUITraceEvent.h"
#include "traceview/ExportFile.h"

class CTraceResultListCtrl;
class QWidget;

namespace serverListExport {

// After rules.apply(event) for the row under test: its probes, mean and statistics.
void Note(CTraceResultListCtrl& list, int row, const results::ServerRow& rules, const GUITraceEvent& event);
// The row's results are gone (a new test, Clear); row -1: every row's.
void Forget(CTraceResultListCtrl& list, int row);
// The row's record as it stands (invalid when none), and a record put back.
QVariant RecordOf(const CTraceResultListCtrl& list, int row);
void SetRecord(CTraceResultListCtrl& list, int row, const QVariant& record);

// Every row of the list, in its order.
std::vector<results::ServerRecord> Records(const CTraceResultListCtrl& list,
                                           const results::CatalogueLookup& nameToPort);
// file: the list's path, when it was saved.
std::string Text(const std::vector<results::ServerRecord>& servers, exportFile::Format format,
                 const std::optional<std::string>& file);

// Asks for a file and writes it; a failed write is told and changes nothing.
void Export(QWidget* parent, const CTraceResultListCtrl& list, const results::CatalogueLookup& nameToPort,
            const QString& documentPath);

}  // namespace serverListExport
