// One trace route shown in one window: a header line, the hop list, "Stop"/
// "Rerun" and "Delete". The window does not run the trace; it drains the
// trace's RunSession whenever the session's activity descriptor wakes it
// (SessionWake: no timer, nothing to do while the trace is quiet) and turns
// the events into hop rows through results::TraceRows. A trace finishes when its destination answers, when the
// user stops it, or when its worker ends on its own (every TTL used up, a host
// that does not resolve); the worker's running flag decides, and a run that
// ended before its first report shows the worker's reason in one row.
//
// Ownership: the window OWNS the RunSession its trace runs on — the event
// queue, the sink (bound to that queue) and the worker thread (running with
// that sink). The starter hands it over and keeps at most non-owning looks at
// its parts, valid only while the window lives (watch it with a QPointer). So
// a trace window may outlive the server window that started it, and no drain
// or rerun can ever reach a destroyed queue.
//   When the window is destroyed it retires the session (RetiredTraceRuns):
//   the run is asked to stop and is freed once its worker has returned. The
//   window thread never waits for the worker; a message the worker waits on
//   is released by the stop.
//
// The starter's sequence (the server list view), on the window thread:
//   TraceOutput* w = pane->AddTrace(name, address, service, port,
//                                   std::make_unique<RunSession>(request, runner));
//   if (!w) return;
//   w->SetRequest(request);
//   w->SetBaselineRtt(portTestRttText);
//   w->StartTimer(101);             // marks the trace running and watches its session
//   w->StartThread();               // starts the session's worker
#pragma once

#include <QCheckBox>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "base/Queue.h"
#include "base/Thread.h"
#include "results/MultipathGraph.h"
#include <vector>

#include "base/Queue.h"
#include "base/Thread.h"
#include "results/LossReading.h"
#include "results/PathStatistics.h"
#include "results/TraceDocument.h"
#include "results/PreciseRoundTrips.h"
#include "results/TraceRows.h"
#include "shell/CommandTarget.h"
#include "trace/GUITraceEvent.h"
#include "trace/ITraceOutput.h"
#include "trace/RunSession.h"
#include "trace/TraceRequest.h"
#include "traceview/ExportFile.h"
#include "traceview/MultipathPictureModel.h"
#include "traceview/SessionWake.h"

class CTraceResultListCtrl;
class MultipathPicture;
class QLabel;
class QPushButton;
class QScrollArea;
class QSplitter;

class TraceOutput : public QWidget, public ICommandTarget {
    Q_OBJECT
public:
    // Control ids of the window (dialog 310).
    static constexpr int kHopList = 1000;
    static constexpr int kHeader = 1008;
    static constexpr int kStopRerunButton = 1009;
    static constexpr int kDeleteButton = 1010;
    // Hop list columns; the statistics columns after them are optional
    // (traceview/TraceStatisticsColumns.h).
    enum Column { ColHop = 0, ColAddress = 1, ColServer = 2, ColRtt = 3, ColPerformance = 4 };
    // After the statistics columns: what middleboxes changed at each hop, shown
    // once a trace that looks for them reports.
    static constexpr int ColChanged = 10;
    // The pause between the end of a round and the next one in Repeat mode.
    static constexpr int kRoundGapMs = 1000;
    // Makes the session of the next Repeat round (null: the window's own
    // session is started again). Set by the starter, which knows the request
    // and the runner; it must not capture anything that may die before the window.
    using RoundFactory = std::function<std::unique_ptr<RunSession>()>;
    // Makes the session of a Rerun from the trace settings as they are now,
    // with the request it runs. A null session: the window's own runs again.
    struct FreshRun {
        TraceRequest request;
        std::unique_ptr<RunSession> session;
    };
    using RerunFactory = std::function<FreshRun()>;

    // Takes the sink and the thread (either may be null: the window then shows
    // only what its queue holds and never starts anything).
    TraceOutput(std::unique_ptr<ITraceOutput> sink, std::unique_ptr<thread::Thread> thread,
                QWidget* parent = nullptr);
    // Takes a whole session (its queue included: SetQueue is not needed).
    explicit TraceOutput(std::unique_ptr<RunSession> session, QWidget* parent = nullptr);
    ~TraceOutput() override;

    // Text of the header line (control 1008), "Static" until set.
    void SetHeaderText(const QString& text);
    QString GetHeaderText() const;

    // Binds the window to the queue its sink pushes into, and takes it.
    void SetQueue(std::unique_ptr<quarn::Queue<GUITraceEvent>> queue);
    // Keeps a copy (only referenceTimeMs is used) and retitles column 3.
    void SetRequest(TraceRequest request);
    // The port test's round-trip time text; empty, "0" or "*" rate against the reference time.
    void SetBaselineRtt(const QString& text);
    // Marks the trace running and drains its session (id: the drain's id) each
    // time the session's activity descriptor wakes the window.
    void StartTimer(int id);
    // Starts the session's worker (the starter's last step). False when it could not start.
    bool StartThread();
    void SetRoundFactory(RoundFactory factory) { m_roundFactory = std::move(factory); }
    void SetRerunFactory(RerunFactory factory) { m_rerunFactory = std::move(factory); }
    // The request the trace runs (a Rerun may have taken new settings).
    const TraceRequest& GetRequest() const { return m_request; }
    // The pause between rounds (kRoundGapMs unless set).
    void SetRoundGap(int ms) { m_roundGap.setInterval(ms); }
    // Repeat: a trace that finishes starts again after kRoundGapMs, round after
    // round, and the statistics add up over the rounds until a Rerun or a Stop.
    void SetRepeat(bool repeat);
    bool IsRepeating() const;
    // Rounds begun since the last Rerun.
    int GetRounds() const { return m_path.rounds(); }
    const results::PathStatistics& GetStatistics() const { return m_path; }

    // The worker exists and runs.
    bool IsTraceRunning() const;
    // True from StartTimer until the trace is finished or stopped.
    bool IsRunning() const { return m_running; }
    // Running: stop, show what is queued and a "stopped" row, button "Rerun"
    // (a worker that had already ended was stopped by nobody: its trace only
    // finishes). Idle and rerun: clear, reset the sink, drain again and start
    // the worker.
    void StopOrRerun(bool rerun);
    // Running: stop, show what is queued, button "Rerun".
    void FinishTrace();
    // FinishTrace, then asks the pane to remove this window (DeleteTraceOutputEvent).
    void DeleteTrace();
    // Pops and shows every queued event; does nothing unless id is the timer's id.
    void DrainEvents(int timerId);

    // "Measure ICMP limits": reruns the trace (stopping it first when it
    // runs) with each router's ICMP budget measured before it; each hop's
    // Loss % cell then says what its loss is.
    void MeasureIcmpLimits();
    // The rerun being made is to measure them (read by the rerun factory).
    bool WantsIcmpLimits() const { return m_measureIcmpLimits; }

    // Handles command 32773 (Delete), and while the window has the focus Copy
    // and Export; true when handled.
    bool OnCommand(int id) override;
    // Copy and Export: enabled while there are hop rows.
    bool OnUpdateCommand(int id, CCmdUI& ui) override;

    // What the header names (the pane sets it with the header): the server as
    // the user named it, its address, service and port texts.
    void SetTraceTarget(const QString& name, const QString& address, const QString& service, const QString& port);
    // The trace as it stands, as `tolvane-cli trace --json` or `--csv` writes it.
    std::string ExportText(exportFile::Format format) const;
    // File → Export: asks for a file and writes it; a failed write is told and changes nothing.
    void Export();
    // Copy: the hop list's column titles and every row (its rows cannot be
    // selected), tab-separated as spreadsheets paste it, with a last "Reason"
    // column.
    void CopyRows();
    // Why a hop row ended as it did, in full: the message and its sender, or
    // the worker's reason for a run that never began; empty for a row that
    // answered or timed out. The row's "Server" cell shows it (cut off when
    // long) and its tooltip holds it whole.
    QString GetReason(int row) const;

    // The event type registered as "Delete_Trace_Output": posted to the pane,
    // carrying the window that asks to be removed.
    static int DeleteTraceOutputEvent();
    // The window the pane should remove when it receives the event (null when gone).
    static TraceOutput* DeleteTraceOutputSender(const QEvent* event);
    // Where DeleteTrace posts its request (the pane sets itself when it adds the window).
    void SetDeleteReceiver(QObject* receiver) { m_deleteReceiver = receiver; }

    // Looks at the parts (tests, the starter's enabling rules).
    CTraceResultListCtrl* GetList() const { return m_list; }
    QPushButton* GetStopRerunButton() const { return m_stopRerun; }
    QPushButton* GetDeleteButton() const { return m_delete; }
    QLabel* GetHeaderLabel() const { return m_header; }
    QCheckBox* GetRepeatBox() const { return m_repeat; }
    ITraceOutput* GetSink() const { return m_run->sink(); }
    thread::Thread* GetThread() const { return m_run->thread(); }
    quarn::Queue<GUITraceEvent>* GetQueue() const { return m_run->queue(); }
    RunSession* GetSession() const { return m_run.get(); }
    const results::TraceRows& GetRows() const { return m_rows; }
    int GetTimerId() const { return m_timerId; }
    bool IsRerunPending() const { return m_rerunPending; }
    // What the window will still do by itself: drain its session when it
    // wakes; start the next Repeat round once the gap is over.
    bool IsDrainScheduled() const { return m_wake.IsWatching(); }
    // The activity descriptor the window listens to; null when none.
    const thread::WakeDescriptor* GetWatchedWake() const { return m_wake.Watched(); }
    bool IsNextRoundScheduled() const { return m_roundGap.isActive(); }

    // The window's size when made (dialog 310, 402 × 184 dialog units).
    QSize sizeHint() const override;

    // A multipath trace's paths, drawn beside the hop rows (a splitter between
    // them); until the first call the window has no picture at all.
    void ShowPaths(const MultipathPictureModel& model);
    // Takes the picture away again (the hop rows fill the window); it comes back with ShowPaths.
    void HidePaths();
    // The picture; null until ShowPaths.
    MultipathPicture* GetPathsPicture() const { return m_paths; }
    // The "Multipath" box on the tool row, before "Repeat": hidden unless
    // enabled. MultipathChanged tells the starter when the user ticks it.
    void EnableMultipathToggle(bool enable);
    bool MultipathChosen() const;
    QCheckBox* GetMultipathBox() const { return m_multipath; }

signals:
    void MultipathChanged(bool chosen);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateControls();
    void Layout();
    void CreateMultipathBox();
    // Places the "Multipath" box left of x when shown; returns where the tool row's boxes begin.
    int PlaceMultipathBox(int x);
    // A multipath run's event: into its graph, whose picture is redrawn as
    // each hop ends; false for an event of a classic run.
    bool TakeMultipathEvent(const GUITraceEvent& event);
    void HandleEvent(const GUITraceEvent& event);
    // Shows a worker's message; its OK releases the worker of this run only.
    void ShowUserMessage(const QString& text);
    void ShowMarks(int row);
    void CopyRow(int row);
    // The "Server" cell's tooltip: the row's reason, then its statistics.
    void ShowReasonTip(int row);
    void SetReason(int row, const QString& reason);
    // Rerun takes the settings as they are now, in a session of its own.
    void TakeFreshSession();
    // Keeps an answer's kernel-measured time for its hop row's tooltip.
    void KeepPreciseRoundTrip(const GUITraceEvent& event);
    // A router's budget measured: every hop's reading again.
    void KeepIcmpBudget(const GUITraceEvent& event);
    void AppendListRow(int row);
    void StopRun();
    void Rerun();
    // The session woke the window: the worker's end is read before the drain;
    // a pending Rerun starts once the stopped worker has returned.
    void OnActivity();
    // Listens to the session the window runs on now.
    void WatchRun();
    // The worker this window started has returned (its last events are queued).
    bool WorkerEnded() const;
    // Finishes a trace whose worker ended on its own, with the worker's reason
    // when the run reported nothing at all.
    void FinishEndedRun();
    // A round ended on its own: with Repeat on, the next one follows after the gap.
    void RoundEnded();
    void StartNextRound();

    // Members in the window's own order.
    CTraceResultListCtrl* m_list = nullptr;
    QPushButton* m_delete = nullptr;
    QPoint m_listOrigin;
    QPoint m_deleteOrigin;
    QPoint m_headerOrigin;
    QString m_headerText = QStringLiteral("Static");
    int m_timerId = 0;
    std::unique_ptr<RunSession> m_run;
    TraceRequest m_request;
    QPushButton* m_stopRerun = nullptr;
    bool m_running = false;
    QString m_baseline;
    QLabel* m_header = nullptr;

    results::TraceRows m_rows;
    bool m_workerStarted = false;  // the worker was started by this window at least once
    int m_runNumber = 0;           // counts the starts, so a late OK releases no later run
    bool m_rerunPending = false;  // Rerun pressed while the stopped worker still winds down
    QPointer<QObject> m_deleteReceiver;

    QCheckBox* m_repeat = nullptr;
    RoundFactory m_roundFactory;
    RerunFactory m_rerunFactory;
    std::vector<QString> m_reasons;  // per hop row, this round's
    QTimer m_roundGap;
    results::PathStatistics m_path;  // every round since the last Rerun
    SessionWake m_wake;
    results::TraceRecord m_record;   // the rows' probes and the hops' names, for the export
    QString m_targetName, m_targetAddress, m_targetService, m_targetPort;
    std::vector<results::PreciseRoundTrips> m_precise;  // per hop row, this round's answers
    bool m_repeatRound = false;      // the rows of the running round replace the last round's in place
    bool m_stoppedByUser = false;    // Stop or Delete ended the repeating until the next Rerun
    QCheckBox* m_multipath = nullptr;
    QSplitter* m_pathsSplitter = nullptr;  // made by the first ShowPaths: the hop list, then the picture
    QScrollArea* m_pathsArea = nullptr;
    MultipathPicture* m_paths = nullptr;
    std::optional<results::MultipathGraph> m_graph;  // a multipath run's, from its first probe with a flow
    bool m_measureIcmpLimits = false;  // the next rerun measures each router's ICMP budget
    std::vector<std::optional<IcmpBudget>> m_icmpBudgets;  // by hop row, of the last measuring run
    std::vector<results::LossReading> m_lossReadings;       // by hop row, from them
};
