// What a port test's events show: each event through the row's cell rules to
// its cells, tooltips, progress step and status text, for a lone test and for
// each row of a walk of several servers at once; and how a test ends.
#include "servers/porttest/PortTestRunner.h"

#include "results/CellText.h"
#include "results/StatisticsCells.h"
#include "servers/porttest/IPortTestView.h"

namespace porttest {

namespace {
const std::string kReadyText = "Ready";
}  // namespace

void PortTestRunner::ShowRowTip(int row, const results::ServerRow& rules) {
    const std::string statistics = results::statisticsTooltip(rules.statistics(), false);
    const std::string& reason = rules.cells().reason;
    m_view.ShowStatusTip(row, reason.empty() ? statistics : statistics.empty() ? reason : reason + "\n\n" + statistics);
}

bool PortTestRunner::Locate(std::uint64_t key, int& row) const {
    const int now = m_view.RowOfKey(key, row);
    if (now < 0) return false;
    row = now;
    return true;
}

void PortTestRunner::DrainWalkAtOnce() {
    if (!m_walkAtOnce) return;
    ServersAtOnceWalk* walk = m_walkAtOnce.get();
    walk->drain(
        [&](ServersAtOnceWalk::Row& row, const GUITraceEvent& event, results::ServerEventRole role) {
            if (event.kind == EventKind::UserMessage) {
                // Said once for the walk (every server meets the same missing capability);
                // the walk's servers go on at once.
                if (!m_userMessageShown) {
                    m_userMessageShown = true;
                    m_view.ShowUserMessage(event.text, 0);
                }
                walk->acknowledge(row);
                return;
            }
            // A row deleted or edited since the walk began shows nothing of this
            // test (its probes still count on the bar).
            if (!Locate(row.key, row.row)) {
                if (role == results::ServerEventRole::Result) ProgressStep();
                return;
            }
            if (role != results::ServerEventRole::Ignored) m_view.NoteTestResult(row.row, row.rules, &event);
            switch (role) {
            case results::ServerEventRole::Started:
                m_view.ShowMessage(results::connectingText(m_view.HostOf(row.row), row.rules.cells().port));
                break;
            case results::ServerEventRole::Result:
                ProgressStep();
                if (event.kind == EventKind::Message) m_view.ShowMessage(row.rules.cells().reason);
                break;
            case results::ServerEventRole::CompletionCheck: break;
            case results::ServerEventRole::Ignored: return;
            }
            m_view.ShowCells(row.row, row.rules.cells());
            ShowRowTip(row.row, row.rules);
        },
        [&](ServersAtOnceWalk::Row& row, const std::string& failure) {
            if (failure.empty() || !Locate(row.key, row.row)) return;
            m_view.ShowCells(row.row, row.rules.cells());
            ShowRowTip(row.row, row.rules);
            m_view.ShowMessage(failure);
        });
}

void PortTestRunner::ShowWhyTestEnded() {
    // Read only once the worker has ended. A stopped test is not a failure.
    if (!m_test.session || !m_test.session->hasEnded() || m_test.session->isStopRequested()) return;
    const std::string failure = m_test.session->failureText();
    if (failure.empty() || m_test.rules.cells().status == results::kError) return;
    m_test.rules.fail(failure);
    if (!Locate(m_test.key, m_test.row)) return;
    m_view.ShowCells(m_test.row, m_test.rules.cells());
    m_view.ShowMessage(failure);
}

void PortTestRunner::CompleteTest() {
    HideProgress();
    m_progressDone = 0;
    // A test that ended in "Error" leaves its reason in the status bar.
    const std::string& reason = m_test.rules.cells().reason;
    m_view.ShowMessage(reason.empty() ? kReadyText : reason);
    m_view.ShowStopCaption(false);
    if (m_test.session) m_test.session->requestStop();
}

void PortTestRunner::DrainTest(bool cellsOnly) {
    if (!m_test.session) return;
    // ApplyEvent may end the test; the session stays until the next test or stop.
    m_test.session->drain([this, cellsOnly](const GUITraceEvent& event) { ApplyEvent(event, cellsOnly); });
}

void PortTestRunner::ProgressStep() {
    if (!m_countProgress) return;
    m_progressDone += 1;
    if (m_progressDone <= m_progressTotal) {
        m_view.ShowProgress(m_progressTotal);
        m_view.SetProgress(m_progressDone);
    }
}

void PortTestRunner::ApplyEvent(const GUITraceEvent& event, bool cellsOnly) {
    if (event.kind == EventKind::UserMessage) {
        if (cellsOnly) return;
        // Every server of a walk meets the same missing capability: it is said
        // once, and the later workers go on at once.
        if (!m_userMessageShown) {
            m_userMessageShown = true;
            m_view.ShowUserMessage(event.text, m_test.number);
        } else if (m_test.session) {
            m_test.session->acknowledge();
        }
        return;
    }
    const results::ServerEventRole role = m_test.rules.apply(event, m_view.ReferenceTimeMs());
    // The progress and the test's end go on for a row that is gone; only its
    // cells, which another entry may now stand in, are left alone.
    const bool shown = Locate(m_test.key, m_test.row);
    if (shown) m_view.NoteTestResult(m_test.row, m_test.rules, &event);
    if (role == results::ServerEventRole::Started) m_test.times.clear();
    m_test.times.add(event);
    if (cellsOnly) {
        if (!shown) return;
        if (role != results::ServerEventRole::Ignored) m_view.ShowCells(m_test.row, m_test.rules.cells());
        return;
    }
    switch (role) {
    case results::ServerEventRole::Started:
        m_view.ShowStopCaption(true);
        if (shown) m_view.ShowMessage(results::connectingText(m_view.HostOf(m_test.row), m_test.rules.cells().port));
        break;
    case results::ServerEventRole::Result:
        ProgressStep();
        if (event.kind == EventKind::Message) m_view.ShowMessage(m_test.rules.cells().reason);
        break;
    case results::ServerEventRole::CompletionCheck:
        if (m_progressDone == m_progressTotal) CompleteTest();
        break;
    case results::ServerEventRole::Ignored: return;
    }
    if (!shown) return;
    m_view.ShowCells(m_test.row, m_test.rules.cells());
    // The status says what answered; its tooltip says why (an "Error") and how many probes were lost.
    const std::string statistics = results::statisticsTooltip(m_test.rules.statistics(), false);
    const std::string& reason = m_test.rules.cells().reason;
    std::string tip = reason.empty() ? statistics : statistics.empty() ? reason : reason + "\n\n" + statistics;
    // The cells keep whole milliseconds; the kernel measured the probes in µs.
    const std::string times = m_test.times.text();
    if (!times.empty()) tip = tip.empty() ? times : tip + "\n" + times;
    m_view.ShowStatusTip(m_test.row, tip);
    m_view.ShowTimeTip(m_test.row, times);
}

}  // namespace porttest
