// The trace window's "Measure ICMP limits": a rerun whose run first measures
// each router's ICMP budget, and the reading of each hop's loss from them.
#include "traceview/TraceOutput.h"

#include "traceview/CTraceResultListCtrl.h"
#include "traceview/TraceStatisticsColumns.h"

void TraceOutput::MeasureIcmpLimits() {
    m_measureIcmpLimits = true;
    if (m_running) StopOrRerun(true);  // stops it; the rerun follows
    StopOrRerun(true);
    m_measureIcmpLimits = false;
    traceStatisticsColumns::Show(*m_list);
}

void TraceOutput::KeepIcmpBudget(const GUITraceEvent& event) {
    if (event.probeIndex < static_cast<std::int32_t>(m_request.firstTtl)) return;
    const auto row = static_cast<std::size_t>(event.probeIndex) - m_request.firstTtl;
    if (m_icmpBudgets.size() <= row) m_icmpBudgets.resize(row + 1);
    m_icmpBudgets[row] = event.budget;
    m_lossReadings = results::readLoss(m_icmpBudgets);
    traceStatisticsColumns::Fill(*m_list, m_path, m_precise, &m_lossReadings);
}
