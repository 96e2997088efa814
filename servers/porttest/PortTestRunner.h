// The port tests of one server list: a single test of one row, or the walk
// over every checked row in turn. Each test runs on a RunSession of its own;
// its events become the row's cells through results::ServerRow, a progress
// step per probe result, and the status bar's texts. The runner never waits
// for a worker: a stop or a new test retires the session. While the runner
// keeps a timer on (IPortTestView::StartTimer), the view calls DrainTick and
// WalkStep each time Activity() wakes it: an event was queued or a worker ended.
//
//   runner.BeginSingleTest(); runner.TestRow(row);       // "Rerun Port Open"
//   runner.RerunAll();                                    // "Rerun All Tests"
//   runner.Stop(false);                                   // "Stop"
//
// What a test is about (its session, row and cell rules) is kept per test, so
// the rows a test reports to follow insertions and removals on their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "results/PreciseRoundTrips.h"
#include "results/ServerRow.h"
#include "servers/porttest/ServersAtOnceWalk.h"
#include "trace/GUITraceEvent.h"
#include "trace/RunSession.h"

namespace porttest {

class IPortTestView;

class PortTestRunner {
public:
    // view must outlive the runner.
    explicit PortTestRunner(IPortTestView& view);
    ~PortTestRunner();
    PortTestRunner(const PortTestRunner&) = delete;
    PortTestRunner& operator=(const PortTestRunner&) = delete;

    // A single test's progress: three steps, the bar shown empty.
    void BeginSingleTest();
    // Tests row's host on the port of its "Port" cell.
    void TestRow(int row);
    // Tests row as host on port (the add and edit dialogs' choice); withReference
    // rates the answer against the reference time now set.
    void TestServer(int row, const std::string& host, std::uint32_t port, bool withReference);
    // Clears every result and walks the checked rows from the top.
    void RerunAll();
    // Stops the test in progress ("Tests stopped"); without one, rerunIfIdle
    // starts a walk instead.
    void Stop(bool rerunIfIdle);
    // The document window closes: timers, walk and test end.
    void Close();
    // The view goes: the test's worker winds down on its own.
    void Abandon();
    // A trace route starts in the trace pane: the port test gives way.
    void StandAside();
    void ClearProgressCount() { m_progressDone = 0; }
    // The user has read the run message of test.
    void Acknowledge(int test);

    // Timer ticks.
    void DrainTick();
    void WalkStep();

    // Rows of the list came or went: a test's events keep reaching their row.
    void OnRowInserted(int row);
    void OnRowRemoved(int row);

    // The port of row's "Port" cell; a cell that names no port makes the row
    // "Error" with the reason, and gives no value.
    std::optional<std::uint16_t> PortOfRow(int row);

    bool IsBusy() const { return (m_test.session && m_test.session->isRunning()) || m_walking; }
    // The walk of several servers at once under way; null when none.
    ServersAtOnceWalk* WalkAtOnce() const { return m_walkAtOnce.get(); }
    bool IsWalking() const { return m_walking; }
    int CurrentRow() const { return m_currentRow; }
    int ProgressDone() const { return m_progressDone; }
    int ProgressTotal() const { return m_progressTotal; }
    // The current test's session; null when none (a stopped one is retired).
    RunSession* Session() const { return m_test.session.get(); }
    // What the view listens to while a timer is on: the activity descriptor of
    // the walk of several servers at once, else of the current test; null when none.
    std::shared_ptr<thread::WakeDescriptor> Activity() const {
        if (m_walkAtOnce) return m_walkAtOnce->activity();
        return m_test.session ? m_test.session->activity() : nullptr;
    }

private:
    // One test in flight: its session, its number (so a late acknowledgement
    // releases no later test), the row its events update and that row's rules.
    struct RowTest {
        std::unique_ptr<RunSession> session;
        int number = 0;
        std::uint64_t key = 0;  // the entry under test
        int row = -1;           // where it was last seen
        results::ServerRow rules;
        results::PreciseRoundTrips times;  // the answers' kernel-measured times
    };

    void StartPortTest(int row);
    void StartTest(const TraceRequest& request);
    void RetireTest();
    void DrainTest(bool cellsOnly = false);
    // cellsOnly: a finished test's leftovers, which touch no progress or caption.
    void ApplyEvent(const GUITraceEvent& event, bool cellsOnly);
    void ProgressStep();
    void HideProgress();
    // The end of a single test: bar hidden, caption "Rerun All Tests", and the
    // session's stop requested, which marks the test as no longer in progress.
    void CompleteTest();
    // A test whose worker ended early (a host that does not resolve, a helper
    // that failed) shows "Error" and the reason on its row and in the status bar.
    void ShowWhyTestEnded();
    // "Rerun All Tests" with several servers at once: every checked row's test
    // in one walk, each row filled from its own events as its test goes on.
    void StartWalkAtOnce();
    void DrainWalkAtOnce();
    void RetireWalkAtOnce();
    void ShowRowTip(int row, const results::ServerRow& rules);
    // Finds the row of the entry with key, looking near row first, and stores
    // it in row; false (row unchanged) when no row holds that entry any longer.
    bool Locate(std::uint64_t key, int& row) const;

    IPortTestView& m_view;
    RowTest m_test;
    std::unique_ptr<ServersAtOnceWalk> m_walkAtOnce;  // a walk of several servers at once; null otherwise
    int m_testCount = 0;
    int m_currentRow = 0;  // the walk's row, or the row a single test was started on
    int m_progressDone = 0;
    int m_progressTotal = 0;
    bool m_stopWalk = true;
    bool m_countProgress = false;
    bool m_walking = false;
    bool m_userMessageShown = false;  // a UserMessage was shown in this walk or single test
};

}  // namespace porttest
