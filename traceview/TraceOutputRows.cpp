// The trace window's hop rows: the cells of the rows as the rules give them
// (the last round's kept while a repeated hop is under way), each row's reason
// and its tooltip, and the kernel-timed answers behind a row's tooltip.
#include "traceview/TraceOutput.h"

#include "traceview/CTraceResultListCtrl.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void TraceOutput::SetReason(int row, const QString& reason) {
    if (row < 0) return;
    if (m_reasons.size() <= static_cast<std::size_t>(row)) m_reasons.resize(static_cast<std::size_t>(row) + 1);
    m_reasons[static_cast<std::size_t>(row)] = reason;
}

QString TraceOutput::GetReason(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < m_reasons.size() ? m_reasons[static_cast<std::size_t>(row)]
                                                                         : QString();
}

void TraceOutput::ShowReasonTip(int row) {
    // The statistics' tip is on every cell of the row; the reason goes before it.
    const QString reason = GetReason(row);
    const QString statistics = m_list->GetItemToolTip(row, ColHop);
    QString tip = reason.isEmpty() ? statistics : reason;
    if (!reason.isEmpty() && !statistics.isEmpty()) tip += QStringLiteral("\n\n") + statistics;
    m_list->SetItemToolTip(row, ColServer, tip);
}

void TraceOutput::KeepPreciseRoundTrip(const GUITraceEvent& event) {
    // Rows by hop, as the statistics count them; a hop's new round starts afresh.
    if (event.hopIndex < 0 || event.hopIndex > 255) return;
    const auto index = static_cast<std::size_t>(event.hopIndex);
    if (event.kind == EventKind::HopStarted) {
        if (index < m_precise.size()) m_precise[index].clear();
        return;
    }
    if (!results::ProbeStatistics::isProbeResult(event)) return;
    if (m_precise.size() <= index) m_precise.resize(index + 1);
    m_precise[index].add(event);
}

void TraceOutput::AppendListRow(int row) {
    if (row < m_list->GetItemCount()) {  // the row of the last round, taken over
        CopyRow(row);
        return;
    }
    m_list->InsertItem(m_list->GetItemCount(), QString());
    CopyRow(row);
    m_list->EnsureVisible(row);
}

void TraceOutput::CopyRow(int row) {
    if (row < 0 || row >= m_list->GetItemCount() || row >= static_cast<int>(m_rows.rows().size())) return;
    const results::HopCells& cells = m_rows.row(row);
    m_list->SetItemText(row, ColHop, q(cells.hop));
    // While a repeated round's hop is under way (no "Server" text yet), the last
    // round's texts stay until this round's replace them, so nothing blinks out;
    // a router that is not the last round's takes its place at once.
    const bool underWay = m_repeatRound && cells.server.empty();
    const bool sameRouter = cells.address.empty() || q(cells.address) == m_list->GetItemText(row, ColAddress);
    if (!underWay || !cells.address.empty()) m_list->SetItemText(row, ColAddress, q(cells.address));
    m_list->FitColumnToText(ColAddress, q(cells.address));
    if (!underWay || !sameRouter) {
        m_list->SetItemText(row, ColServer, q(cells.server));
        ShowReasonTip(row);
    }
    if (!underWay || !cells.rtt.empty()) m_list->SetItemText(row, ColRtt, q(cells.rtt));
    if (!underWay || !cells.performance.empty()) m_list->SetItemText(row, ColPerformance, q(cells.performance));
    ShowMarks(row);
}

// A trace that looks for middleboxes: the "Changed" cell, and a device that
// answered in the server's place said as the row's reason (and so its tip).
void TraceOutput::ShowMarks(int row) {
    const results::PathMarks& marks = m_record.marks();
    if (!marks.active()) return;
    const auto index = static_cast<std::size_t>(row);
    m_list->setColumnHidden(ColChanged, false);
    m_list->SetItemText(row, ColChanged, q(marks.changedText(index)));
    if (!marks.answeredInPlace(index)) return;
    SetReason(row, q(marks.answeredBy(index)));
    ShowReasonTip(row);
}
