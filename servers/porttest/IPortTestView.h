// What the port-test runner needs of the window that shows it: the rows and
// their cells, the status bar's message and progress, the "Rerun All Tests" /
// "Stop" caption, the run message box, the timers that drive it, and how a
// test's session is made and retired. Plain C++: the server list view is the
// window program's implementation, a recording fake the runner's tests'.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "results/ServerRow.h"
#include "results/ServiceName.h"
#include "trace/GUITraceEvent.h"
#include "trace/TraceRequest.h"

class RunSession;
class ServerTestSession;

namespace porttest {

// The two things the runner asks to be called for while they are on: the drain
// of the test's events and the walk's step to the next checked row. The window
// calls them when the runner's Activity() wakes it (an event queued, a worker
// ended), and a walk's step at once when there is no test to wait for.
enum class Timer { Drain, Walk };

class IPortTestView {
public:
    virtual ~IPortTestView() = default;

    // The rows, as the list shows them now.
    virtual int RowCount() const = 0;
    virtual bool IsChecked(int row) const = 0;
    // What a row's test reports to: the key of the entry version the row holds
    // now, which no other entry has; a test's results go to the row that holds
    // that key, wherever it has moved, and to none once no row does.
    virtual std::uint64_t KeyOf(int row) const = 0;
    // The row holding key, looked for near hint; -1 when none.
    virtual int RowOfKey(std::uint64_t key, int hint) const = 0;
    // The "Name" cell: the host the row's test probes.
    virtual std::string HostOf(int row) const = 0;
    virtual results::ServerCells CellsOf(int row) const = 0;
    // Columns 1 to 6 of the row, and the status cell's tooltip from cells.reason.
    virtual void ShowCells(int row, const results::ServerCells& cells) = 0;
    // The status cell's tooltip alone.
    virtual void ShowStatusTip(int row, const std::string& tip) = 0;
    // The round-trip time cell's tooltip: the probes' precise times (the cell keeps whole ms).
    virtual void ShowTimeTip(int /*row*/, const std::string& /*tip*/) {}
    // Empties Status, time and Performance of every row, and the selection.
    virtual void ClearResultCells() = 0;
    // What a row's test measured, for the view's File → Export: after each
    // event of the test of row (rules has taken it), and when a new test of the
    // row begins (event null). A view that exports nothing ignores it.
    virtual void NoteTestResult(int /*row*/, const results::ServerRow& /*rules*/, const GUITraceEvent* /*event*/) {}
    // A walk moves on to row; first: the walk has just begun.
    virtual void FollowRow(int row, bool first) = 0;

    // Status bar pane 0, and the progress bar of pane 1.
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void ShowProgress(int total) = 0;
    virtual void SetProgress(int position) = 0;
    virtual void HideProgress() = 0;
    // The button's caption: "Stop" while a test runs, else "Rerun All Tests".
    virtual void ShowStopCaption(bool stop) = 0;
    // A message the worker waits on; the view calls PortTestRunner::Acknowledge(test)
    // once the user has read it.
    virtual void ShowUserMessage(const std::string& text, int test) = 0;

    virtual void StartTimer(Timer timer) = 0;
    virtual void StopTimer(Timer timer) = 0;

    // A session for the request with the user's probe options, not yet started.
    virtual std::unique_ptr<RunSession> MakeSession(TraceRequest request) = 0;
    // Takes a session no longer wanted; it is freed once its worker has returned.
    virtual void Retire(std::unique_ptr<RunSession> session) = 0;
    // "Servers tested at once" as now set; above 1 a walk tests its rows together.
    virtual std::uint32_t ServersAtOnce() { return 1; }
    // One session for a walk's requests (the user's probe options applied), not
    // yet started; null when the view has none.
    virtual std::unique_ptr<ServerTestSession> MakeServersAtOnceSession(std::vector<TraceRequest> /*requests*/) {
        return nullptr;
    }
    virtual void RetireServersAtOnce(std::unique_ptr<ServerTestSession> /*session*/) {}
    // The reference time the Performance cell rates against, as now set.
    virtual std::uint32_t ReferenceTimeMs() = 0;
    // The catalogue's port-to-name and name-to-port tables (empty lookups: none).
    virtual results::CatalogueLookup PortNames() = 0;
    virtual results::CatalogueLookup PortNumbers() = 0;
};

}  // namespace porttest
