// The trace window's Repeat mode: a finished trace starts again after the
// round gap, each round in a session of its own, until the user stops it.
#include "traceview/TraceOutput.h"

#include <QCheckBox>
#include <QPushButton>

#include "traceview/RetiredTraceRuns.h"
#include "traceview/TraceStatisticsColumns.h"

void TraceOutput::SetRepeat(bool repeat) {
    if (m_repeat->isChecked() != repeat) m_repeat->setChecked(repeat);  // comes back here through toggled
    if (!repeat) {
        m_roundGap.stop();
        return;
    }
    traceStatisticsColumns::Show(*m_list);
    // Turned on after the trace finished on its own: go on from here.
    if (!m_running && m_workerStarted && !m_rerunPending && !m_roundGap.isActive() && !m_stoppedByUser)
        m_roundGap.start();
}

bool TraceOutput::IsRepeating() const { return m_repeat->isChecked(); }

void TraceOutput::RoundEnded() {
    if (m_repeat->isChecked() && !m_stoppedByUser) m_roundGap.start();
}

void TraceOutput::StartNextRound() {
    if (!m_repeat->isChecked() || m_running || m_stoppedByUser) return;
    // A fresh session per round; the last one is freed once its worker has
    // returned, so the window thread never waits for it.
    if (m_roundFactory) {
        if (std::unique_ptr<RunSession> next = m_roundFactory()) {
            RetiredTraceRuns::Keep(std::move(m_run));
            m_run = std::move(next);
        }
    }
    if (!GetThread() || GetThread()->isRunning()) {
        m_roundGap.start();  // the window's own session still winds down: try again after the gap
        return;
    }
    m_run->discard();
    m_repeatRound = true;
    StartTimer(m_timerId);
    m_stopRerun->setText(QStringLiteral("Stop"));
    m_workerStarted = true;
    ++m_runNumber;
    if (!m_run->start()) {
        m_wake.Stop();
        m_running = false;
        m_stopRerun->setText(QStringLiteral("Rerun"));
    }
}
