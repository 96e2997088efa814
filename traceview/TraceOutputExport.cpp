// The trace window's Export and Copy: the same document the command line
// writes for the same trace, and the hop list as text for the clipboard.
#include "traceview/TraceOutput.h"

#include <QClipboard>
#include <QGuiApplication>

#include "results/CellText.h"
#include "traceview/CTraceResultListCtrl.h"

void TraceOutput::SetTraceTarget(const QString& name, const QString& address, const QString& service,
                                 const QString& port) {
    m_targetName = name;
    m_targetAddress = address;
    m_targetService = service;
    m_targetPort = port;
}

std::string TraceOutput::ExportText(exportFile::Format format) const {
    if (format == exportFile::Format::Csv)
        return exportFile::Capture([&](std::FILE* out) { results::writeTraceCsv(out, m_path, m_record, &m_lossReadings); });

    results::TraceDocumentHead head;
    head.target = m_targetName.isEmpty() ? m_request.host : m_targetName.toStdString();
    // The run's own resolution first: the pane's text may predate it.
    head.address = m_record.destination().empty() ? m_targetAddress.toStdString() : m_record.destination();
    head.port = m_request.firstPort ? m_request.firstPort : m_targetPort.toLongLong();
    head.service = m_targetService.toStdString();
    head.maxHops = m_request.hopCount;
    head.probesPerHop = m_request.probesPerHop;
    head.referenceMs = m_request.referenceTimeMs;
    if (IsRepeating() || m_path.rounds() > 1) head.rounds = m_path.rounds();

    // The window's own last row after a Stop is no hop: the document says "stopped" instead.
    int hops = static_cast<int>(m_rows.rows().size());
    const bool stopped = hops > 0 && m_rows.rows().back().server == results::kStoppedByUser;
    if (stopped) --hops;
    return exportFile::Capture([&](std::FILE* out) {
        results::JsonWriter json(out);
        results::beginTraceDocument(json, head);
        for (int i = 0; i < hops; ++i) {
            const auto at = static_cast<std::size_t>(i);
            results::writeHop(json, m_rows, i, m_record.probes(i),
                              at < m_lossReadings.size() ? &m_lossReadings[at] : nullptr, &m_record.marks());
        }
        results::endTraceDocument(json, m_path, m_record, m_rows.destinationReached(), stopped, "");
    });
}

void TraceOutput::Export() {
    const QString proposed = QStringLiteral("trace-%1").arg(m_targetName.isEmpty() ? QStringLiteral("route") : m_targetName);
    if (const auto target = exportFile::Ask(this, proposed))
        exportFile::Write(this, target->path, ExportText(target->format));
}

void TraceOutput::CopyRows() {
    QGuiApplication::clipboard()->setText(
        m_list->RowsAsText(false, QStringLiteral("Reason"), [this](int row) { return GetReason(row); }));
}
