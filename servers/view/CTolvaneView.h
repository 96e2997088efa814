// The content of a document window: the list of servers of one "*.srt"
// document with its "Rerun All Tests" button, the server commands (add, edit,
// delete, run a port test, rerun all tests, start a trace route) and their
// enabling rules. CTolvaneView.cpp holds the list and what the port tests show
// in it; CTolvaneViewCommands.cpp the enabling rules, the commands, the dialog
// flow and the trace start; CTolvaneViewWake.cpp how the port tests' sessions
// wake the view.
//
// Port tests: porttest::PortTestRunner (servers/porttest/) runs them, one row or
// a walk over every checked row, and reports through porttest::IPortTestView,
// which this view implements over its list and the host's status bar. A stop
// or a new test retires the test's session (through RetiredTraceRuns), which
// frees it once its worker has returned: the window thread never waits for a
// worker. The runner's sessions drive it: while the runner asks for its drain
// (100) or its walk step (200), the view listens to the runner's activity
// descriptor (SessionWake) and calls them when a worker reports or ends, with
// no timer and no wake-up while nothing happens. Both act only while this view
// is the active document window's view; a wake missed meanwhile is made up
// when its window is activated.
//
// Finding and ordering (CTolvaneViewOrder.cpp): the filter field beside the
// button shows only the rows whose host, address, service, port or status holds
// its text (Ctrl+F goes to it, Escape clears it). A click on a column's header
// sorts the rows by it, ascending, then descending, then back in the file's
// order. Sorting orders this view's rows only: the document keeps the file's
// order and a save writes that, until "Keep Sorted Order" makes the order shown
// the document's (one undoable edit; every view of the document follows). List
// rows and document entries are matched by their entry keys, so every command
// acts on the entry its row shows.
//
// Trace routes: the trace window in the trace pane owns the trace's queue,
// sink and thread (traceview/TraceOutput.h). The view keeps only guarded looks
// (QPointer) at the window it started and at the pane's active window, so a
// trace window outlives this view safely and nothing it uses is freed under it.
//
// The window program registers the view with RegisterServerListView()
// (app/FrameViewHost.h); the document template then creates one per document
// window.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "results/ServerRow.h"
#include "servers/porttest/IPortTestView.h"
#include "servers/porttest/PortTestRunner.h"
#include "servers/view/RowResults.h"
#include "shell/DocumentView.h"
#include "trace/RunSession.h"
#include "trace/TCPTraceThread.h"
#include "traceview/SessionWake.h"
#include "traceview/TraceOutput.h"

class CTolvaneDoc;
class CTraceResultListCtrl;
class IServerViewHost;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QTreeWidgetItem;

class CTolvaneView : public QWidget, public IDocumentView, private porttest::IPortTestView {
    Q_OBJECT
public:
    static constexpr int kIdd = 101;
    static constexpr int kDrainTimer = 100;
    static constexpr int kWalkTimer = 200;
    static constexpr int kTraceTimer = 101;
    // However small the window, the server list keeps this many rows in sight.
    static constexpr int kMinimumVisibleRows = 5;
    enum Column { ColName, ColAddress, ColService, ColPort, ColStatus, ColRtt, ColPerformance };

    // host must outlive the view.
    CTolvaneView(CTolvaneDoc& doc, IServerViewHost& host, QWidget* parent = nullptr);
    // Stops a test in progress and the shown trace; their workers wind down
    // on their own (retired sessions). parent: the child frame;
    // its closing stops the view's work with the status bar still there.
    ~CTolvaneView() override;

    // IDocumentView.
    QWidget* GetWidget() override { return this; }
    void OnInitialUpdate() override;
    std::vector<CTCPService> GetRows() const override;
    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, CCmdUI& ui) override;

    // The port tests.
    void RerunAllTests() {
        if (!SettingsRefused(false)) m_runner.RerunAll();
    }
    void StopPortTests(bool rerunIfIdle) {
        if (rerunIfIdle && !m_runner.IsBusy() && SettingsRefused(false)) return;
        m_runner.Stop(rerunIfIdle);
    }
    // Runs the drain (100) or the walk step (200) once, as a wake would.
    void OnTimer(int id);

    // Commands (also reachable through OnCommand).
    void OnAddServer();
    void OnEditServer();
    void OnDeleteServer();
    void OnRunPortTest();
    void OnStartTraceRoute();
    // The document takes the order the rows are sorted in, hidden rows too;
    // the list is no longer sorted by a column.
    void OnKeepSortedOrder();

    // Looks at the state (tests, the enabling rules).
    CTraceResultListCtrl* GetList() const { return m_list; }
    QPushButton* GetRerunButton() const { return m_rerunButton; }
    CTolvaneDoc& GetDocument() const { return m_doc; }
    bool IsTraceRunning() const;
    bool IsTestBusy() const { return m_runner.IsBusy(); }
    bool IsSequenceRunning() const { return m_runner.IsWalking(); }
    int GetCurrentItem() const { return m_runner.CurrentRow(); }
    int GetProgressDone() const { return m_runner.ProgressDone(); }
    int GetProgressTotal() const { return m_runner.ProgressTotal(); }
    // The drain (100) or the walk step (200) is on: the runner asked for it.
    bool IsTimerActive(int id) const;
    // The activity descriptor the view listens to; null when none.
    const thread::WakeDescriptor* GetWatchedWake() const { return m_wake.Watched(); }
    // The current port test's session; null when none (a stopped one is retired).
    RunSession* GetPortTest() const { return m_runner.Session(); }
    // The walk of several servers at once under way; null when none.
    porttest::ServersAtOnceWalk* GetWalkAtOnce() const { return m_runner.WalkAtOnce(); }
    TraceOutput* GetTraceWindow() const { return m_traceWindow; }
    TraceOutput* GetOwnTraceWindow() const { return m_ownTraceWindow; }
    QLineEdit* GetFilter() const { return m_filter; }
    // The column the rows are sorted by (-1: the file's order), and how.
    int GetSortColumn() const { return m_sortColumn; }
    Qt::SortOrder GetSortOrder() const { return m_sortOrder; }
    // What a click on column's header does: the next of ascending, descending
    // and the file's order. Refused (false) while a port test runs, whose walk
    // goes down the rows as they stand.
    bool OnHeaderClicked(int column);

    // What the add/edit dialog is filled with and returns.
    struct DialogRequest {
        bool edit = false;
        QString host;
        QString portText;
        QString editService;
        QString editPort;
        std::uint16_t port = 0;  // what portText names, once the dialog accepted it
    };

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    // The document's entry changes, shown in this view's list.
    void OnServiceInserted(int index);
    void OnServiceChanged(int index);
    void OnServiceRemoved(int index);
    void OnServicesReordered();
    void ShowEntry(int row, const CTCPService& service);
    // Delete and Enter in the list; true when the key was ours.
    bool OnListKey(QKeyEvent* key);
    bool CommandEnabled(int id);
    // A walk keeps its row under test in sight, unless the user looked elsewhere.
    void FollowRowUnderTest();
    // The view's minimum height: the list's header and kMinimumVisibleRows rows.
    void KeepRowsInSight();
    // Column widths are kept in the settings store as the user sets them.
    void RestoreColumnWidths();
    // The "Service" text of a port, as a test's first event fills it.
    QString ServiceOf(std::uint16_t port) const;
    void RefreshTraceWindow();
    // The runner's session woke the view: its drain and walk step, as they are on.
    void OnSessionActivity();
    // Listens to the runner's session of now (once the runner's call has
    // returned, when its new session exists); a walk step with no test to
    // wait for runs at once.
    void ScheduleWakeSync();
    void SyncWake();
    // A stored setting that a port test (or a trace) would use lies outside
    // its range (the settings file was edited): a message names it, its file
    // and the range, and nothing runs. True when refused.
    bool SettingsRefused(bool trace);
    bool RunDialog(DialogRequest& request);
    int SelectedRow() const;
    int ContextRow() const;
    // The document entry a row shows, and the row that shows an entry (-1: none).
    int EntryOfRow(int row) const;
    int RowOfEntry(int index) const;
    // Rows in the order of m_sortColumn (the file's order when -1), or one row
    // moved to its place in that order; the selection stays on its entries.
    void SortRows();
    void PlaceRow(int& row);
    bool RowLess(const QTreeWidgetItem* a, const QTreeWidgetItem* b) const;
    // Hides the rows the filter's text does not match (every row, or one), and
    // lets go of hidden selected rows so no command acts on a row out of sight.
    void ApplyFilter();
    void ApplyFilter(int row);
    bool RowMatches(int row) const;
    void CreateFilter();

    // porttest::IPortTestView: what the runner shows in the list and the status bar.
    int RowCount() const override;
    std::uint64_t KeyOf(int row) const override;
    int RowOfKey(std::uint64_t key, int hint) const override;
    bool IsChecked(int row) const override;
    std::string HostOf(int row) const override;
    results::ServerCells CellsOf(int row) const override;
    void ShowCells(int row, const results::ServerCells& cells) override;
    void ShowStatusTip(int row, const std::string& tip) override;
    void ShowTimeTip(int row, const std::string& tip) override;
    void ClearResultCells() override;
    void NoteTestResult(int row, const results::ServerRow& rules, const GUITraceEvent* event) override;
    void FollowRow(int row, bool first) override;
    void ShowMessage(const std::string& text) override;
    void ShowProgress(int total) override;
    void SetProgress(int position) override;
    void HideProgress() override;
    void ShowStopCaption(bool stop) override;
    void ShowUserMessage(const std::string& text, int test) override;
    void StartTimer(porttest::Timer timer) override;
    void StopTimer(porttest::Timer timer) override;
    std::unique_ptr<RunSession> MakeSession(TraceRequest request) override;
    void Retire(std::unique_ptr<RunSession> session) override;
    std::uint32_t ServersAtOnce() override;
    std::unique_ptr<ServerTestSession> MakeServersAtOnceSession(std::vector<TraceRequest> requests) override;
    void RetireServersAtOnce(std::unique_ptr<ServerTestSession> session) override;
    std::uint32_t ReferenceTimeMs() override;
    results::CatalogueLookup PortNames() override;
    results::CatalogueLookup PortNumbers() override;

    CTolvaneDoc& m_doc;
    IServerViewHost& m_host;

    QPointer<TraceOutput> m_ownTraceWindow;  // owns this view's last trace (its thread, sink and queue)
    QPoint m_listOrigin;
    QPointer<TraceOutput> m_traceWindow;  // the pane's active window, as last looked up
    CTraceResultListCtrl* m_list = nullptr;
    QPushButton* m_rerunButton = nullptr;
    bool m_followingDocument = false;  // rows are being set from the document, not by the user
    bool m_followWalk = true;          // the walk scrolls to each row it tests
    bool m_autoScrolling = false;      // the walk, not the user, moves the scroll bar
    // The key of the entry each row shows (CTolvaneDoc::KeyAt), as the row last
    // showed it: a row whose key changes sets its result aside in m_results.
    std::vector<std::uint64_t> m_rowKeys;
    // The document's keys in its order, as this view last followed them: the
    // key an entry had before a change finds its row.
    std::vector<std::uint64_t> m_entryKeys;
    QLineEdit* m_filter = nullptr;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_orderPending = false;  // the document's order changed during a test: rows follow after it
    serverview::RowResults m_results;
    bool m_drainOn = false;
    bool m_walkOn = false;
    bool m_wakeSyncQueued = false;
    bool m_wokenInactive = false;  // a wake came while another document window was active
    SessionWake m_wake{[this] { OnSessionActivity(); }};
    porttest::PortTestRunner m_runner{*this};
};
