// The content of a document window: the list of servers of one "*.srt"
// document with its "Rerun All Tests" button, the server commands (add, edit,
// delete, run a port test, rerun all tests, start a trace route) and their
// enabling rules, and the port-test runner that tests one row or walks every
// checked row.
//
// Port tests: the view owns the test's RunSession (queue, sink and thread,
// m_portTest). A stop or a new test retires the session (RunSession::retire
// through RetiredTraceRuns), which frees it once its worker has returned: the
// window thread never waits for a worker. Events are drained every 300 ms
// (timer 100) and turned into cells by results::ServerRow; a walk advances on a
// 50 ms step (timer 200) once the worker of the current row has returned. Both
// timers act only while this view is the active document window's view.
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
#include "results/StatisticsCells.h"
#include "shell/DocumentView.h"
#include "trace/GUITraceEvent.h"
#include "trace/RunSession.h"
#include "trace/TCPTraceThread.h"
#include "traceview/TraceOutput.h"

class CTolvaneDoc;
class CTraceResultListCtrl;
class IServerViewHost;
class QKeyEvent;
class QPushButton;

class CTolvaneView : public QWidget, public IDocumentView {
    Q_OBJECT
public:
    static constexpr int kIdd = 101;
    static constexpr int kDrainTimer = 100;
    static constexpr int kWalkTimer = 200;
    static constexpr int kTraceTimer = 101;
    static constexpr int kDrainMs = 300;
    static constexpr int kWalkStepMs = 50;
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

    // The runner.
    void StartPortTest(int row);
    void RerunAllTests();
    void StopPortTests(bool rerunIfIdle);
    void ClearResults();
    // Runs timer 100 (drain) or 200 (walk step) once, as a tick would.
    void OnTimer(int id);

    // Commands (also reachable through OnCommand).
    void OnAddServer();
    void OnEditServer();
    void OnDeleteServer();
    void OnRunPortTest();
    void OnStartTraceRoute();

    // Looks at the state (tests, the enabling rules).
    CTraceResultListCtrl* GetList() const { return m_list; }
    QPushButton* GetRerunButton() const { return m_rerunButton; }
    CTolvaneDoc& GetDocument() const { return m_doc; }
    bool IsTraceRunning() const;
    bool IsTestBusy() const;
    bool IsSequenceRunning() const { return m_sequenceRunning; }
    int GetCurrentItem() const { return m_currentItem; }
    int GetProgressDone() const { return m_progressDone; }
    int GetProgressTotal() const { return m_progressTotal; }
    bool IsTimerActive(int id) const;
    // The current port test's session; null when none (a stopped one is retired).
    RunSession* GetPortTest() const { return m_portTest.get(); }
    TraceOutput* GetTraceWindow() const { return m_traceWindow; }
    TraceOutput* GetOwnTraceWindow() const { return m_ownTraceWindow; }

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
    void SingleTestProgressSetUp();
    void StartTest(const TraceRequest& request);
    void StartTestFor(const QString& host, std::uint32_t port, bool withReference);
    // Hands the current test's session to the retired runs (stopped, events dropped).
    void RetirePortTest();
    void ShowUserMessage(const QString& text);
    void DrainTestQueue(bool cellsOnly = false);
    // cellsOnly: a finished test's leftovers, which touch no progress or caption.
    void ApplyEvent(const GUITraceEvent& event, bool cellsOnly = false);
    void ProgressStep();
    void HideProgress();
    // The end of a single test: bar hidden, caption "Rerun All Tests", and the
    // output's stop requested, which marks the test as no longer in progress.
    void CompleteTest();
    // A test whose worker ended early (a host that does not resolve, a helper
    // that failed) shows "Error" and the reason on its row and in the status bar.
    void ShowWhyTestEnded();
    // The port of a row's "Port" cell; a cell that names no port makes the row
    // "Error" with the reason, and gives no value.
    std::optional<std::uint16_t> PortOfRow(int row);
    // The "Service" text of a port, as a test's first event fills it.
    QString ServiceOf(std::uint16_t port) const;
    // The drain timer's tick: also completes a single test whose worker ended
    // with fewer results than the completion check waits for.
    void DrainTick();
    void WalkStep();
    void RefreshTraceWindow();
    bool RunDialog(DialogRequest& request);
    int SelectedRow() const;
    int ContextRow() const;
    results::ServerCells CellsOf(int row) const;
    void ShowCells(int row, const results::ServerCells& cells);
    std::uint32_t ReferenceTime() const;

    CTolvaneDoc& m_doc;
    IServerViewHost& m_host;

    // Members in the order the view declares them.
    QPointer<TraceOutput> m_ownTraceWindow;  // owns this view's last trace (its thread, sink and queue)
    std::unique_ptr<RunSession> m_portTest;
    int m_portTestNumber = 0;  // counts the sessions, so a late OK releases no later test
    QPoint m_listOrigin;
    int m_currentItem = 0;
    QPointer<TraceOutput> m_traceWindow;  // the pane's active window, as last looked up
    CTraceResultListCtrl* m_list = nullptr;
    int m_progressDone = 0;
    int m_progressTotal = 0;
    QPushButton* m_rerunButton = nullptr;
    bool m_stopSequence = true;
    bool m_countProgress = false;
    bool m_sequenceRunning = false;
    bool m_captureProblemShown = false;  // a UserMessage was shown in this walk or single test

    // The row whose cells the current (or last) test's events update, fixed when
    // the test starts, and the rules that turn those events into its cells.
    int m_testRow = -1;
    results::ServerRow m_rowRules;
    bool m_followingDocument = false;  // rows are being set from the document, not by the user
    bool m_followWalk = true;          // the walk scrolls to each row it tests
    bool m_autoScrolling = false;      // the walk, not the user, moves the scroll bar
    QTimer m_drainTimer;
    QTimer m_walkTimer;
};
