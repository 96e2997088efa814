#include "traceview/TraceOutput.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>

#include "shell/Resource.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/DialogUnits.h"
#include "traceview/RetiredTraceRuns.h"
#include "traceview/RunMessageBox.h"
#include "traceview/TraceStatisticsColumns.h"

namespace {

// The pane's request to remove one window. It names the window instead of
// meaning "the active tab", so a second request from the same window (a
// double click on Delete) cannot remove another trace.
class DeleteTraceOutputRequest : public QEvent {
public:
    explicit DeleteTraceOutputRequest(TraceOutput* sender)
        : QEvent(static_cast<QEvent::Type>(TraceOutput::DeleteTraceOutputEvent())), m_sender(sender) {}
    QPointer<TraceOutput> m_sender;
};

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

int TraceOutput::DeleteTraceOutputEvent() {
    // "Delete_Trace_Output": one number for the whole program, taken once.
    static const int type = QEvent::registerEventType();
    return type;
}

TraceOutput* TraceOutput::DeleteTraceOutputSender(const QEvent* event) {
    if (!event || event->type() != DeleteTraceOutputEvent()) return nullptr;
    return static_cast<const DeleteTraceOutputRequest*>(event)->m_sender.data();
}

TraceOutput::TraceOutput(std::unique_ptr<ITraceOutput> sink, std::unique_ptr<thread::Thread> thread,
                         QWidget* parent)
    : TraceOutput(std::make_unique<RunSession>(nullptr, std::move(sink), std::move(thread)), parent) {}

TraceOutput::TraceOutput(std::unique_ptr<RunSession> session, QWidget* parent)
    : QWidget(parent), m_run(std::move(session)), m_wake([this] { OnActivity(); }) {
    if (!m_run) m_run = std::make_unique<RunSession>(nullptr, nullptr, nullptr);
    setAutoFillBackground(true);
    CreateControls();

    m_roundGap.setSingleShot(true);
    m_roundGap.setInterval(kRoundGapMs);
    connect(&m_roundGap, &QTimer::timeout, this, [this] { StartNextRound(); });
}

TraceOutput::~TraceOutput() {
    m_wake.Stop();
    m_roundGap.stop();
    // A stopped worker may still be on its way out: its session waits for it elsewhere.
    RetiredTraceRuns::Keep(std::move(m_run));
}

QSize TraceOutput::sizeHint() const {
    const auto units = dialogUnits::of(fontMetrics());
    return {dialogUnits::toX(units, 402), dialogUnits::toY(units, 184)};
}

void TraceOutput::CreateControls() {
    const auto units = dialogUnits::of(fontMetrics());

    m_stopRerun = new QPushButton(QStringLiteral("Stop"), this);
    m_stopRerun->setObjectName(QStringLiteral("stopRerun"));
    m_stopRerun->setGeometry(dialogUnits::toPixels(units, 7, 6, 50, 14));
    connect(m_stopRerun, &QPushButton::clicked, this, [this] { StopOrRerun(true); });

    m_list = new CTraceResultListCtrl(this);
    m_list->setObjectName(QStringLiteral("hopList"));
    m_list->setAccessibleName(tr("Hops"));
    m_list->setGeometry(dialogUnits::toPixels(units, 7, 30, 388, 147));
    m_list->SetBarColumn(ColPerformance);
    m_list->SetContextMenu(ids::kMenuTraceList);
    m_list->SetSelectable(false);
    m_list->InsertColumn(ColHop, QStringLiteral("Hop"), Qt::AlignRight, 32);
    m_list->InsertColumn(ColAddress, QStringLiteral("IP Address"), Qt::AlignLeft, 150);
    m_list->InsertColumn(ColServer, QStringLiteral("Server"), Qt::AlignLeft, 200);
    m_list->InsertColumn(ColRtt, QStringLiteral("RTT"), Qt::AlignRight, 120);
    m_list->InsertColumn(ColPerformance, QStringLiteral("Performance"), Qt::AlignHCenter, 170);
    traceStatisticsColumns::Insert(*m_list);
    m_list->InsertColumn(ColChanged, QStringLiteral("Changed"), Qt::AlignLeft, 200);
    m_list->setColumnHidden(ColChanged, true);
    m_list->setMouseTracking(true);  // tool tips for cut-off cells

    m_header = new QLabel(m_headerText, this);
    m_header->setObjectName(QStringLiteral("header"));
    m_header->setGeometry(dialogUnits::toPixels(units, 62, 9, 247, 8));
    m_header->setTextFormat(Qt::PlainText);

    m_repeat = new QCheckBox(tr("Repeat"), this);
    m_repeat->setObjectName(QStringLiteral("repeat"));
    m_repeat->setAccessibleName(tr("Repeat the trace"));
    m_repeat->setToolTip(tr("Trace again, round after round, and add up each hop's loss and spread"));
    m_repeat->setGeometry(dialogUnits::toPixels(units, 295, 7, 45, 14));
    connect(m_repeat, &QCheckBox::toggled, this, [this](bool on) { SetRepeat(on); });

    CreateMultipathBox();

    m_delete = new QPushButton(QStringLiteral("Delete"), this);
    m_delete->setObjectName(QStringLiteral("delete"));
    m_delete->setGeometry(dialogUnits::toPixels(units, 345, 7, 50, 14));
    connect(m_delete, &QPushButton::clicked, this, [this] { DeleteTrace(); });

    m_listOrigin = m_list->pos();
    m_deleteOrigin = m_delete->pos();
    m_headerOrigin = m_header->pos();
    resize(sizeHint());
}

void TraceOutput::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void TraceOutput::Layout() {
    if (!m_list) return;
    const int w = width();
    const int h = height();
    const int listWidth = std::max(0, w - 20);
    QWidget* rows = m_pathsSplitter ? static_cast<QWidget*>(m_pathsSplitter) : m_list;
    rows->setGeometry(m_listOrigin.x(), m_listOrigin.y(), listWidth, std::max(0, h - 60));
    // The Delete button's right edge stays on the list's right edge, Repeat just before it.
    const int deleteX = m_listOrigin.x() + listWidth - m_delete->width();
    m_delete->move(deleteX, m_deleteOrigin.y());
    const int repeatX = deleteX - m_repeat->width() - 6;
    m_repeat->move(repeatX, m_deleteOrigin.y());
    const int toolX = PlaceMultipathBox(repeatX);
    m_header->setGeometry(m_headerOrigin.x(), m_headerOrigin.y(), std::max(0, toolX - m_headerOrigin.x() - 10),
                          m_header->height());
    update();
}

void TraceOutput::SetHeaderText(const QString& text) {
    m_headerText = text;
    m_header->setText(text);
    m_header->setToolTip(text);
}

QString TraceOutput::GetHeaderText() const { return m_headerText; }

void TraceOutput::SetQueue(std::unique_ptr<quarn::Queue<GUITraceEvent>> queue) {
    // A queue the sink may be pushing into is never dropped under it.
    if (GetQueue() && IsTraceRunning()) return;
    m_run->setQueue(std::move(queue));
}

void TraceOutput::SetRequest(TraceRequest request) {
    m_request = std::move(request);
    m_rows.setReferenceTime(m_request.referenceTimeMs);
    m_rows.setFirstTtl(m_request.firstTtl);
    m_list->SetColumnTitle(ColRtt, QStringLiteral("Round trip time ( ms )"));
}

void TraceOutput::SetBaselineRtt(const QString& text) {
    m_rows.setBaselineRtt(text.toStdString());
    m_baseline = q(m_rows.baseline());
}

void TraceOutput::StartTimer(int id) {
    m_timerId = id;
    m_running = true;
    WatchRun();
}

void TraceOutput::WatchRun() { m_wake.Watch(m_run->activity()); }

bool TraceOutput::StartThread() {
    if (!GetThread()) return false;
    m_workerStarted = true;
    ++m_runNumber;
    return m_run->start();
}

bool TraceOutput::IsTraceRunning() const { return GetThread() && GetThread()->isRunning(); }

void TraceOutput::DrainEvents(int timerId) {
    if (timerId != m_timerId) return;
    m_run->drain([this](const GUITraceEvent& event) { HandleEvent(event); });
}

bool TraceOutput::WorkerEnded() const { return m_workerStarted && GetThread() && !GetThread()->isRunning(); }

void TraceOutput::OnActivity() {
    if (m_rerunPending) {
        // Woken by the stopped run's last events or its end; only the end counts.
        if (IsTraceRunning()) return;
        m_rerunPending = false;
        Rerun();
        return;
    }
    // A run ends without a destination event when every TTL is used up or its
    // host does not resolve. Its end is read first: a worker that had returned
    // before this drain has nothing left to push, so the drain shows all of it.
    const bool ended = WorkerEnded();
    DrainEvents(m_timerId);
    if (ended && m_running) {
        FinishEndedRun();
        RoundEnded();
    }
}

void TraceOutput::FinishEndedRun() {
    FinishTrace();
    // Read only now that the worker no longer runs.
    const std::string reason = m_run->failureText();
    const int row = m_rows.appendEndedEarlyRow(reason);
    if (row < 0) return;
    SetReason(row, q(reason));
    AppendListRow(row);
}

void TraceOutput::ShowUserMessage(const QString& text) {
    const int run = m_runNumber;
    QPointer<TraceOutput> self(this);
    ShowRunMessage(this, text, [self, run] {
        if (self && self->m_runNumber == run) self->m_run->acknowledge();
    });
}

void TraceOutput::HandleEvent(const GUITraceEvent& event) {
    if (event.kind == EventKind::UserMessage) {
        ShowUserMessage(QString::fromLocal8Bit(event.text.c_str()));
        return;
    }
    if (event.kind == EventKind::IcmpBudget) {
        KeepIcmpBudget(event);
        return;
    }
    const bool multipath = TakeMultipathEvent(event);
    const results::TraceChange change = m_rows.apply(event);
    m_path.apply(event);
    m_record.apply(event, change, m_rows);
    KeepPreciseRoundTrip(event);
    switch (change.kind) {
        case results::TraceChangeKind::None:
            break;
        case results::TraceChangeKind::Cleared:
            // A repeated round overwrites the last round's rows as its hops come.
            if (!m_repeatRound) m_list->DeleteAllItems();
            m_reasons.clear();
            break;
        case results::TraceChangeKind::RowAppended:
            SetReason(change.row, QString());
            AppendListRow(change.row);
            break;
        case results::TraceChangeKind::RowChanged:
            if (event.kind == EventKind::Message) SetReason(change.row, q(m_rows.row(change.row).server));
            CopyRow(change.row);
            break;
        case results::TraceChangeKind::DestinationReached:
            CopyRow(change.row);
            if (multipath) break;  // its walk goes on to the destination of every branch
            FinishTrace();
            RoundEnded();
            break;
    }
    if (results::ProbeStatistics::isProbeResult(event)) {
        traceStatisticsColumns::Fill(*m_list, m_path, m_precise, &m_lossReadings);
        for (int r = 0; r < m_list->GetItemCount(); ++r) ShowReasonTip(r);
    }
}

void TraceOutput::StopRun() {
    m_run->requestStop();
    m_wake.Stop();
    // Everything already queued is shown before the trace goes idle.
    DrainEvents(m_timerId);
}

void TraceOutput::StopOrRerun(bool rerun) {
    if (m_running) {
        // A stop also ends the repeating, even when the round was over anyway.
        m_stoppedByUser = true;
        m_roundGap.stop();
        // Ended before the press (and before its last drain): nobody stopped it.
        if (WorkerEnded()) {
            FinishEndedRun();
            return;
        }
        StopRun();
        if (m_repeatRound)  // the stopped row follows this round's rows, not the last round's
            while (m_list->GetItemCount() > static_cast<int>(m_rows.rows().size()))
                m_list->DeleteItem(m_list->GetItemCount() - 1);
        m_repeatRound = false;
        AppendListRow(m_rows.appendStoppedRow());
        m_stopRerun->setText(QStringLiteral("Rerun"));
        m_running = false;
        return;
    }
    if (!rerun) {
        // A stop also calls off a rerun that waits for the last run to end, and
        // the next round of a repeating trace.
        m_rerunPending = false;
        m_wake.Stop();
        m_roundGap.stop();
        m_stoppedByUser = true;
        return;
    }
    if (m_rerunPending || !GetThread() || !GetSink()) return;
    TakeFreshSession();
    if (GetThread()->isRunning()) {
        // The stopped worker has not returned yet: resetting its sink now would
        // let it run on, and start() would do nothing. Rerun once it has ended.
        m_rerunPending = true;
        WatchRun();  // its end wakes the window
        return;
    }
    Rerun();
}

void TraceOutput::TakeFreshSession() {
    if (!m_rerunFactory) return;
    FreshRun fresh = m_rerunFactory();
    m_measureIcmpLimits = false;  // asked of this rerun only
    if (!fresh.session) return;
    // The last run winds down on its own; its events go with its session.
    RetiredTraceRuns::Keep(std::move(m_run));
    m_run = std::move(fresh.session);
    SetRequest(std::move(fresh.request));
}

void TraceOutput::Rerun() {
    m_reasons.clear();
    m_rows.clear();
    m_path.clear();
    m_record.clear();
    m_icmpBudgets.clear();
    m_lossReadings.clear();
    m_precise.clear();
    m_graph.reset();
    m_stoppedByUser = false;
    m_repeatRound = false;
    m_list->DeleteAllItems();
    // What the last run left queued (at least its TraceFinished) belongs to no row of the new run.
    m_run->discard();
    StartTimer(m_timerId);
    m_stopRerun->setText(QStringLiteral("Stop"));
    m_workerStarted = true;
    ++m_runNumber;
    if (!m_run->start()) {  // a fresh stop flag and the worker
        // No thread could be made: the trace is idle again, and says so.
        m_wake.Stop();
        m_running = false;
        m_stopRerun->setText(QStringLiteral("Rerun"));
    }
}

void TraceOutput::FinishTrace() {
    if (!m_running) return;
    StopRun();
    // A round that ended sooner than the last leaves none of the last round's rows behind.
    if (m_repeatRound)
        while (m_list->GetItemCount() > static_cast<int>(m_rows.rows().size())) m_list->DeleteItem(m_list->GetItemCount() - 1);
    m_repeatRound = false;
    m_stopRerun->setText(QStringLiteral("Rerun"));
    m_running = false;
}

void TraceOutput::DeleteTrace() {
    m_roundGap.stop();
    m_stoppedByUser = true;
    FinishTrace();
    m_rerunPending = false;
    m_wake.Stop();
    if (m_deleteReceiver) QCoreApplication::postEvent(m_deleteReceiver, new DeleteTraceOutputRequest(this));
}

bool TraceOutput::OnCommand(int id) {
    switch (id) {
    case ids::kTraceDelete: DeleteTrace(); return true;
    case ids::kTraceMeasureIcmpLimits: MeasureIcmpLimits(); return true;
    case ids::kEditCopy: CopyRows(); return true;
    case ids::kFileExport: Export(); return true;
    default: return false;
    }
}

bool TraceOutput::OnUpdateCommand(int id, CCmdUI& ui) {
    if (id != ids::kEditCopy && id != ids::kFileExport) return false;
    ui.Enable(m_list->GetItemCount() > 0);
    return true;
}
