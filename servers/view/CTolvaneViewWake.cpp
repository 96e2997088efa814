// How the server list's port tests reach the list: while the runner asks for
// its drain or its walk step, the view listens to the activity descriptor of
// the runner's session and calls them when a worker reports or ends.
#include "servers/view/CTolvaneView.h"

#include "servers/view/IServerViewHost.h"

bool CTolvaneView::IsTimerActive(int id) const {
    if (id == kDrainTimer) return m_drainOn;
    if (id == kWalkTimer) return m_walkOn;
    return false;
}

void CTolvaneView::OnSessionActivity() {
    if (!m_host.IsActiveView(this)) {
        m_wokenInactive = true;
        return;
    }
    m_wokenInactive = false;
    if (m_drainOn) m_runner.DrainTick();
    if (m_walkOn) m_runner.WalkStep();
    ScheduleWakeSync();
}

void CTolvaneView::ScheduleWakeSync() {
    if (m_wakeSyncQueued) return;
    m_wakeSyncQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_wakeSyncQueued = false;
        SyncWake();
    }, Qt::QueuedConnection);
}

void CTolvaneView::SyncWake() {
    // A new order of the document that came during the test is shown now it is over.
    if (m_orderPending && !IsTestBusy()) {
        m_orderPending = false;
        SortRows();
    }
    m_wake.Watch(m_drainOn || m_walkOn ? m_runner.Activity() : nullptr);
    // A walk with no test under way (a row that names no port, a test that has
    // ended and been shown) has nothing left to wake it: it steps on at once.
    const porttest::ServersAtOnceWalk* atOnce = m_runner.WalkAtOnce();
    const RunSession* test = m_runner.Session();
    const bool waiting = atOnce ? !atOnce->hasEnded() : test && test->isRunning();
    if (m_walkOn && !waiting) OnSessionActivity();
}

void CTolvaneView::OnTimer(int id) {
    // Only the active document window's view moves on; the others wait with
    // their events queued.
    if (!m_host.IsActiveView(this)) return;
    if (id == kDrainTimer) m_runner.DrainTick();
    else if (id == kWalkTimer) m_runner.WalkStep();
}

void CTolvaneView::StartTimer(porttest::Timer timer) {
    (timer == porttest::Timer::Drain ? m_drainOn : m_walkOn) = true;
    ScheduleWakeSync();
}

void CTolvaneView::StopTimer(porttest::Timer timer) {
    (timer == porttest::Timer::Drain ? m_drainOn : m_walkOn) = false;
    ScheduleWakeSync();
}
