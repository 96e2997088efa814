#include "servers/view/CTolvaneView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QUndoStack>
#include <QResizeEvent>

#include "catalogue/PortCatalogue.h"
#include "results/CellText.h"
#include "results/PortText.h"
#include "results/ServiceName.h"
#include "servers/CTolvaneDoc.h"
#include "servers/view/AddServerDlg.h"
#include "servers/view/IServerViewHost.h"
#include "servers/view/ServerListEdits.h"
#include "settings/TraceSettings.h"
#include "shell/Resource.h"
#include "trace/TraceRun.h"
#include "traceview/COutputWnd.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/DialogUnits.h"
#include "traceview/RetiredTraceRuns.h"
#include "traceview/RunMessageBox.h"
#include "traceview/TraceOutput.h"

namespace {

struct ColumnSpec {
    const char* heading;
    Qt::Alignment alignment;
    int width;  // pixels
};

constexpr ColumnSpec kColumns[] = {
    {"Name", Qt::AlignLeft, 140},
    {"IP Address", Qt::AlignLeft, 100},
    {"Service", Qt::AlignLeft, 120},
    {"Port", Qt::AlignRight, 50},
    {"Status", Qt::AlignHCenter, 55},
    {"Round trip time ( ms )", Qt::AlignRight, 120},
    {"Performance", Qt::AlignHCenter, 160},
};

const QString kRerunCaption = QStringLiteral("Rerun All Tests");
const QString kStopCaption = QStringLiteral("Stop");
const QString kReadyText = QStringLiteral("Ready");
constexpr const char* kColumnWidthsValue = "Layout/ServerColumns";  // pixels, one per column

// Host names and engine texts cross between the windows and the engine as
// 8-bit text in the locale's encoding (UTF-8 here).
std::string Narrow(const QString& text) { return text.toLocal8Bit().toStdString(); }
QString Wide(const std::string& text) { return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())); }

// A catalogue table as the port-text and service rules look it up.
results::CatalogueLookup LookupIn(const PortCatalogue* catalogue, const catalogue::PortNameMap PortCatalogue::*table) {
    return [catalogue, table](const std::string& key) -> std::optional<std::string> {
        std::u16string value;
        if (!catalogue || !(catalogue->*table).lookup(QString::fromStdString(key).toStdU16String(), value))
            return std::nullopt;
        return QString::fromStdU16String(value).toStdString();
    };
}

}  // namespace

CTolvaneView::CTolvaneView(CTolvaneDoc& doc, IServerViewHost& host, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_host(host) {
    setObjectName(QStringLiteral("CTolvaneView"));
    CreateControls();
    m_drainTimer.setInterval(kDrainMs);
    connect(&m_drainTimer, &QTimer::timeout, this, [this] { OnTimer(kDrainTimer); });
    m_walkTimer.setInterval(kWalkStepMs);
    connect(&m_walkTimer, &QTimer::timeout, this, [this] { OnTimer(kWalkTimer); });
    if (parent) parent->installEventFilter(this);
    // The document owns the entries; this view's rows follow it, as every other
    // view of the same document does.
    connect(&m_doc, &CTolvaneDoc::serviceInserted, this, &CTolvaneView::OnServiceInserted);
    connect(&m_doc, &CTolvaneDoc::serviceChanged, this, &CTolvaneView::OnServiceChanged);
    connect(&m_doc, &CTolvaneDoc::serviceRemoved, this, &CTolvaneView::OnServiceRemoved);
}

CTolvaneView::~CTolvaneView() {
    // The frame may already be half gone (the program is ending), so this stop
    // is a quiet one: no status bar, only the workers. Closing the document
    // window itself runs the full stop first (closeEvent below).
    m_drainTimer.stop();
    m_walkTimer.stop();
    RetirePortTest();
    for (const QPointer<TraceOutput>& w : {m_traceWindow, m_ownTraceWindow})
        if (w && w->IsTraceRunning()) w->StopOrRerun(false);
}

bool CTolvaneView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress && OnListKey(static_cast<QKeyEvent*>(event))) return true;
    // The document window closes while the frame is whole: stop the test with
    // its status text and the shown trace, as the view's destruction does.
    if (watched == parentWidget() && event->type() == QEvent::Close && event->isAccepted()) {
        m_drainTimer.stop();
        m_walkTimer.stop();
        m_sequenceRunning = false;
        StopPortTests(false);
        RefreshTraceWindow();
        if (m_traceWindow && m_traceWindow->IsTraceRunning()) m_traceWindow->StopOrRerun(false);
    }
    return QWidget::eventFilter(watched, event);
}

void CTolvaneView::CreateControls() {
    // Form 101: button 1014 above list 1000, in dialog units of the view's font.
    const dialogUnits::BaseUnits base = dialogUnits::of(fontMetrics());
    m_rerunButton = new QPushButton(kRerunCaption, this);
    m_rerunButton->setObjectName(QStringLiteral("rerunButton"));
    m_rerunButton->setGeometry(dialogUnits::toPixels(base, 7, 6, 65, 14));
    connect(m_rerunButton, &QPushButton::clicked, this, [this] { StopPortTests(true); });

    m_list = new CTraceResultListCtrl(this);
    m_list->setObjectName(QStringLiteral("serverList"));
    m_list->setAccessibleName(tr("Servers"));
    m_list->setGeometry(dialogUnits::toPixels(base, 7, 25, 442, 133));
    // Double-clicking a row edits it; a double-click in empty list space has no
    // row to edit and is ignored.
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && !IsTraceRunning() && !IsTestBusy()) OnEditServer();
    });
    // A check box the user clicks is an edit of the document, and undoable.
    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (m_followingDocument || column != ColName) return;
        serverEdits::Check(m_doc, m_list->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
    });
    m_list->installEventFilter(this);
    // A user who scrolls away from the row under test is left where they looked;
    // scrolling it back into sight lets the walk lead again.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_autoScrolling || !m_sequenceRunning) return;
        const QRect row = m_list->GetCellRect(m_currentItem, ColName);
        m_followWalk = row.isValid() && m_list->viewport()->rect().contains(row);
    });
    resize(dialogUnits::toPixels(base, 0, 0, 456, 166).size());
}

void CTolvaneView::ShowEntry(int row, const CTCPService& s) {
    const bool following = std::exchange(m_followingDocument, true);
    m_list->SetCheck(row, s.m_bEnabled);
    m_list->SetItemText(row, ColName, s.m_strName);
    m_list->SetItemText(row, ColAddress, s.m_strAddress);
    m_list->SetItemText(row, ColService, s.m_strService);
    m_list->SetItemText(row, ColPort, s.m_strPort);
    m_followingDocument = following;
}

void CTolvaneView::OnServiceInserted(int index) {
    const CTCPService& s = m_doc.Services()[static_cast<std::size_t>(index)];
    const int row = m_list->InsertItem(index, s.m_strName);
    ShowEntry(row, s);
    if (m_list->GetItemCount() == 1) KeepRowsInSight();
    // Rows below move down, and a test's events move with their row.
    if (m_testRow >= row) ++m_testRow;
    if (m_currentItem >= row && m_sequenceRunning) ++m_currentItem;
}

void CTolvaneView::OnServiceChanged(int index) {
    if (index < m_list->GetItemCount()) ShowEntry(index, m_doc.Services()[static_cast<std::size_t>(index)]);
}

void CTolvaneView::OnServiceRemoved(int index) {
    const bool selected = SelectedRow() == index;
    m_list->DeleteItem(index);
    // Events still queued for a test keep reaching the row they belong to.
    if (m_testRow == index) m_testRow = -1;
    else if (m_testRow > index) --m_testRow;
    if (m_sequenceRunning && m_currentItem >= index) --m_currentItem;
    // The next row takes the place of a deleted selected one, so Delete can go on.
    if (selected && m_list->GetItemCount() > 0) m_list->SelectRow(std::min(index, m_list->GetItemCount() - 1));
}

void CTolvaneView::FollowRowUnderTest() {
    if (!m_followWalk || m_currentItem < 0 || m_currentItem >= m_list->GetItemCount()) return;
    const bool autoScrolling = std::exchange(m_autoScrolling, true);
    m_list->EnsureVisible(m_currentItem);
    m_autoScrolling = autoScrolling;
}

bool CTolvaneView::CommandEnabled(int id) {
    CCmdUI ui;
    return OnUpdateCommand(id, ui) && ui.enabled;
}

bool CTolvaneView::OnListKey(QKeyEvent* key) {
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    int id = 0;
    switch (key->key()) {
    case Qt::Key_Delete: id = ids::kDeleteServer; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: id = ids::kEditServer; break;
    default: return false;
    }
    // As the ribbon's command would: only when it shows enabled.
    if (CommandEnabled(id)) OnCommand(id);
    return true;
}

void CTolvaneView::OnInitialUpdate() {
    m_list->SetContextMenu(ids::kMenuServerList);
    m_list->SetBarColumn(ColPerformance);
    int index = 0;
    for (const ColumnSpec& c : kColumns) m_list->InsertColumn(index++, QString::fromUtf8(c.heading), c.alignment, c.width);
    m_list->SetCheckBoxes(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    RestoreColumnWidths();
    m_listOrigin = m_list->pos();

    const bool following = std::exchange(m_followingDocument, true);
    for (const CTCPService& s : m_doc.Services()) ShowEntry(m_list->InsertItem(m_list->GetItemCount(), s.m_strName), s);
    m_followingDocument = following;
    KeepRowsInSight();
}

void CTolvaneView::RestoreColumnWidths() {
    // The widths the user last gave the columns, in any window; the table's
    // widths until then.
    const QVariantList widths = traceSettings::openStore()->value(QLatin1String(kColumnWidthsValue)).toList();
    if (widths.size() == m_list->columnCount())
        for (int c = 0; c < widths.size(); ++c)
            if (const int w = widths[c].toInt(); w > 0) m_list->setColumnWidth(c, w);
    connect(m_list->header(), &QHeaderView::sectionResized, this, [this] {
        QVariantList now;
        for (int c = 0; c < m_list->columnCount(); ++c) now << m_list->columnWidth(c);
        traceSettings::openStore()->setValue(QLatin1String(kColumnWidthsValue), now);
    });
}

void CTolvaneView::KeepRowsInSight() {
    // The height of a real row once there is one; before, a check box or a line
    // of text with the item's margins, whichever is taller.
    int row = m_list->GetItemCount() > 0 ? m_list->sizeHintForRow(0) : 0;
    if (row <= 0)
        row = std::max(fontMetrics().height(), style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, m_list)) + 6;
    const int list = m_list->header()->sizeHint().height() + kMinimumVisibleRows * row +
                     m_list->horizontalScrollBar()->sizeHint().height() + 2 * m_list->frameWidth();
    // The list is 60 pixels shorter than the view (see resizeEvent).
    setMinimumHeight(list + 60);
}

std::vector<CTCPService> CTolvaneView::GetRows() const {
    std::vector<CTCPService> rows;
    const int count = m_list->GetItemCount();
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r)
        rows.emplace_back(m_list->GetCheck(r), m_list->GetItemText(r, ColName), m_list->GetItemText(r, ColAddress),
                          m_list->GetItemText(r, ColService), m_list->GetItemText(r, ColPort));
    return rows;
}

void CTolvaneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_list) return;
    m_list->setGeometry(QRect(m_listOrigin, QSize(std::max(0, width() - 20), std::max(0, height() - 60))));
    m_list->update();
}

// ---- state the enabling rules read ----

bool CTolvaneView::IsTraceRunning() const {
    if (!m_ownTraceWindow) return false;
    const thread::Thread* t = m_ownTraceWindow->GetThread();
    return t && t->isRunning();
}

bool CTolvaneView::IsTestBusy() const {
    return (m_portTest && m_portTest->isRunning()) || m_sequenceRunning;
}

bool CTolvaneView::IsTimerActive(int id) const {
    if (id == kDrainTimer) return m_drainTimer.isActive();
    if (id == kWalkTimer) return m_walkTimer.isActive();
    return false;
}

int CTolvaneView::SelectedRow() const { return m_list->GetFirstSelectedRow(); }
int CTolvaneView::ContextRow() const { return m_list->GetContextRow(); }

void CTolvaneView::RefreshTraceWindow() {
    COutputWnd* pane = m_host.GetTracePane();
    TraceOutput* active = pane ? pane->GetActiveTrace() : nullptr;
    if (active != m_traceWindow) m_traceWindow = active;
}

bool CTolvaneView::OnUpdateCommand(int id, CCmdUI& ui) {
    const bool rows = m_list->GetItemCount() > 0;
    const bool selected = SelectedRow() >= 0;
    const bool context = ContextRow() >= 0;
    const bool trace = IsTraceRunning();
    const bool busy = IsTestBusy();
    switch (id) {
    case ids::kRunPortTest: ui.Enable(context && !trace); return true;
    case ids::kRerunPortOpen: ui.Enable(rows && selected && !trace && !busy); return true;
    case ids::kAddNewServer:
    case ids::kAddServer: ui.Enable(!trace && !busy); return true;
    case ids::kEdit:
    case ids::kDelete: ui.Enable(context && !trace && !busy); return true;
    case ids::kEditServer:
    case ids::kDeleteServer: ui.Enable(rows && selected && !trace && !busy); return true;
    case ids::kRerunAllTests:
        ui.Enable(rows && !trace);
        m_rerunButton->setEnabled(rows && !trace);
        return true;
    case ids::kStartTraceRoute: ui.Enable(rows && selected && !trace); return true;
    case ids::kTraceStop:
        RefreshTraceWindow();
        ui.Enable(true);
        ui.SetText(m_traceWindow && m_traceWindow->IsTraceRunning() ? kStopCaption : QStringLiteral("Rerun"));
        return true;
    case ids::kTraceDelete: ui.Enable(true); return true;
    case ids::kEditCopy: ui.Enable(selected); return true;
    case ids::kEditUndo:
    case ids::kEditRedo: {
        // Undo changes rows, so it waits while rows must stay as they are.
        const QUndoStack& stack = serverEdits::StackOf(m_doc);
        const bool can = id == ids::kEditUndo ? stack.canUndo() : stack.canRedo();
        ui.Enable(can && !trace && !busy);
        return true;
    }
    default: return false;
    }
}

bool CTolvaneView::OnCommand(int id) {
    switch (id) {
    case ids::kRunPortTest:
    case ids::kRerunPortOpen: OnRunPortTest(); return true;
    case ids::kAddNewServer:
    case ids::kAddServer: OnAddServer(); return true;
    case ids::kEdit:
    case ids::kEditServer: OnEditServer(); return true;
    case ids::kDelete:
    case ids::kDeleteServer: OnDeleteServer(); return true;
    case ids::kRerunAllTests: RerunAllTests(); return true;
    case ids::kStartTraceRoute: OnStartTraceRoute(); return true;
    case ids::kTraceStop:
        RefreshTraceWindow();
        if (m_traceWindow) m_traceWindow->StopOrRerun(true);
        return true;
    case ids::kTraceDelete:
        RefreshTraceWindow();
        if (m_traceWindow) m_traceWindow->DeleteTrace();
        return true;
    case ids::kEditCopy:
        // Tab-separated, as spreadsheets paste it; the rows stay as they are.
        QGuiApplication::clipboard()->setText(m_list->RowsAsText(true));
        return true;
    case ids::kEditUndo: serverEdits::StackOf(m_doc).undo(); return true;
    case ids::kEditRedo: serverEdits::StackOf(m_doc).redo(); return true;
    default: return false;
    }
}

// ---- server commands ----

bool CTolvaneView::RunDialog(DialogRequest& request) {
    QStringList suggestions;
    if (const PortCatalogue* catalogue = m_host.GetCatalogue())
        for (const std::u16string& s : catalogue->portSuggestions.all()) suggestions << QString::fromStdU16String(s);
    AddServerDlg dlg(suggestions, this);
    const results::CatalogueLookup nameToPort = LookupIn(m_host.GetCatalogue(), &PortCatalogue::nameToPort);
    dlg.SetPortRule([nameToPort](const QString& text) { return results::portFromEntry(text.toStdString(), nameToPort); });
    dlg.m_host = request.host;
    dlg.m_portText = request.portText;
    if (request.edit) {
        dlg.SetEditTexts(request.editService, request.editPort);
        dlg.SetEditMode(true);
    }
    if (dlg.exec() != QDialog::Accepted) return false;
    request.host = dlg.m_host;
    request.portText = dlg.m_portText;
    request.port = dlg.m_port;
    return true;
}

QString CTolvaneView::ServiceOf(std::uint16_t port) const {
    return Wide(results::serviceNameFor(port, LookupIn(m_host.GetCatalogue(), &PortCatalogue::portToName)));
}

std::optional<std::uint16_t> CTolvaneView::PortOfRow(int row) {
    const results::PortChoice choice =
        results::portOfRow(Narrow(m_list->GetItemText(row, ColPort)), LookupIn(m_host.GetCatalogue(), &PortCatalogue::nameToPort));
    if (choice) return choice.port;
    // Never probed on some other port: the row says why it was not probed at all.
    results::ServerRow refused(CellsOf(row));
    refused.fail(choice.problem);
    ShowCells(row, refused.cells());
    m_host.SetMessageText(Wide(choice.problem));
    return std::nullopt;
}

void CTolvaneView::OnAddServer() {
    DialogRequest request;
    if (!RunDialog(request) || request.host.isEmpty()) return;
    SingleTestProgressSetUp();
    const int row = m_doc.ServiceCount();
    // The row holds the port the user chose from the start, so a test that never
    // begins (a host that does not resolve) cannot leave it without one.
    serverEdits::Add(m_doc, row,
                     CTCPService(true, request.host, QString(), ServiceOf(request.port), QString::number(request.port)));
    m_currentItem = row;
    // The new server is the one the next command is about.
    m_list->SelectRow(row);
    m_list->EnsureVisible(row);
    m_rerunButton->setText(kStopCaption);
    StartTestFor(request.host, request.port, true);
}

void CTolvaneView::OnEditServer() {
    const int r = SelectedRow();
    // Without a selected row there is nothing to edit; the command does nothing.
    if (r < 0) return;
    DialogRequest request;
    request.edit = true;
    request.host = m_list->GetItemText(r, ColName);
    const QString service = m_list->GetItemText(r, ColService);
    const QString port = m_list->GetItemText(r, ColPort);
    request.portText = service.isEmpty() ? port : service;
    request.editService = request.portText;
    request.editPort = port;
    if (!RunDialog(request) || request.host.isEmpty()) return;
    if (request.portText == request.editService) {
        // OK on an unchanged text tests the row's own port, whatever else its
        // service name may name.
        const results::PortChoice own =
            results::portOfRow(Narrow(port), LookupIn(m_host.GetCatalogue(), &PortCatalogue::nameToPort));
        if (own) request.port = *own.port;
    }
    CTCPService after = m_doc.Services()[static_cast<std::size_t>(r)];
    after.m_strName = request.host;
    after.m_bEnabled = true;
    after.m_strService = ServiceOf(request.port);
    after.m_strPort = QString::number(request.port);
    serverEdits::Edit(m_doc, r, after);
    SingleTestProgressSetUp();
    m_currentItem = r;
    m_list->EnsureVisible(r);
    StartTestFor(request.host, request.port, false);
}

void CTolvaneView::OnDeleteServer() {
    const int r = SelectedRow();
    if (r < 0) return;
    serverEdits::Delete(m_doc, r);
}

void CTolvaneView::OnRunPortTest() {
    SingleTestProgressSetUp();
    const int r = SelectedRow();
    if (r < 0) return;
    m_currentItem = r;
    StartPortTest(r);
}

void CTolvaneView::OnStartTraceRoute() {
    m_progressDone = 0;
    const int r = SelectedRow();
    if (r < 0) return;

    // This view's previous trace is told to stop; it winds down in its own
    // window while the new one starts (each run's probes answer only to it).
    if (IsTraceRunning()) {
        m_ownTraceWindow->GetThread()->requestStop();
        if (ITraceOutput* sink = m_ownTraceWindow->GetSink()) sink->requestStop();
    }
    StopPortTests(false);
    m_drainTimer.stop();
    m_host.DisablePaneProgressBar();
    m_countProgress = false;
    const std::optional<std::uint16_t> port = PortOfRow(r);
    if (!port) return;

    RefreshTraceWindow();
    if (m_traceWindow && m_traceWindow->IsTraceRunning()) m_traceWindow->StopOrRerun(false);

    const TraceRequest settings = m_host.GetTraceSettings();
    TraceRequest request;
    request.host = Narrow(m_list->GetItemText(r, ColName));
    request.timeoutMs = 1000;
    request.firstTtl = 1;
    request.portRangeGiven = false;
    request.firstPort = *port;
    request.lastPort = 0;
    request.startFlag = 0;
    request.hopCount = settings.hopCount;
    request.probesPerHop = settings.probesPerHop;
    request.referenceTimeMs = settings.referenceTimeMs;
    traceSettings::applyProbeOptions(settings, request, true);

    COutputWnd* pane = m_host.GetTracePane();
    if (!pane) return;
    TraceOutput* window = pane->AddTrace(m_list->GetItemText(r, ColName), m_list->GetItemText(r, ColAddress),
                                         m_list->GetItemText(r, ColService), m_list->GetItemText(r, ColPort),
                                         std::make_unique<RunSession>(request, m_host.MakeRunner()));
    if (!window) return;
    m_traceWindow = window;
    m_ownTraceWindow = window;
    window->SetRequest(request);
    // Repeat rounds run on sessions of their own; the window may outlive this view.
    window->SetRoundFactory([request, host = &m_host, view = QPointer<CTolvaneView>(this)]() {
        return view ? std::make_unique<RunSession>(request, host->MakeRunner()) : nullptr;
    });
    window->SetBaselineRtt(m_list->GetItemText(r, ColRtt));
    window->StartTimer(kTraceTimer);
    window->StartThread();
}

// ---- the runner ----

void CTolvaneView::SingleTestProgressSetUp() {
    m_captureProblemShown = false;
    m_progressDone = 0;
    m_progressTotal = 3;
    m_host.EnablePaneProgressBar(3);
    m_countProgress = true;
}

std::uint32_t CTolvaneView::ReferenceTime() const { return m_host.GetTraceSettings().referenceTimeMs; }

results::ServerCells CTolvaneView::CellsOf(int row) const {
    results::ServerCells c;
    c.address = Narrow(m_list->GetItemText(row, ColAddress));
    c.service = Narrow(m_list->GetItemText(row, ColService));
    c.port = Narrow(m_list->GetItemText(row, ColPort));
    c.status = Narrow(m_list->GetItemText(row, ColStatus));
    c.rtt = Narrow(m_list->GetItemText(row, ColRtt));
    c.performance = Narrow(m_list->GetItemText(row, ColPerformance));
    // The status tooltip holds the reason of an "Error" first, then a blank line
    // and the test's statistics.
    if (c.status == "Error") c.reason = Narrow(m_list->GetItemToolTip(row, ColStatus).section(QStringLiteral("\n\n"), 0, 0));
    return c;
}

void CTolvaneView::ShowCells(int row, const results::ServerCells& cells) {
    if (row < 0 || row >= m_list->GetItemCount()) return;
    m_list->SetItemText(row, ColAddress, Wide(cells.address));
    m_list->SetItemText(row, ColService, Wide(cells.service));
    m_list->SetItemText(row, ColPort, Wide(cells.port));
    m_list->SetItemText(row, ColStatus, Wide(cells.status));
    m_list->SetItemText(row, ColRtt, Wide(cells.rtt));
    m_list->SetItemText(row, ColPerformance, Wide(cells.performance));
    m_list->SetItemToolTip(row, ColStatus, Wide(cells.reason));
    // Address, service and port are the server's own fields: the document keeps
    // them for every view and the next save, without counting as an edit.
    CTCPService entry = m_doc.Services()[static_cast<std::size_t>(row)];
    entry.m_strAddress = m_list->GetItemText(row, ColAddress);
    entry.m_strService = m_list->GetItemText(row, ColService);
    entry.m_strPort = m_list->GetItemText(row, ColPort);
    m_doc.ReplaceService(row, entry);
}

void CTolvaneView::RetirePortTest() {
    if (m_portTest) RetiredTraceRuns::Keep(std::move(m_portTest));
}

void CTolvaneView::ShowUserMessage(const QString& text) {
    const int test = m_portTestNumber;
    QPointer<CTolvaneView> self(this);
    ShowRunMessage(this, text, [self, test] {
        if (self && self->m_portTest && self->m_portTestNumber == test) self->m_portTest->acknowledge();
    });
}

void CTolvaneView::StartPortTest(int row) {
    if (m_portTest && m_portTest->isRunning()) {
        StopPortTests(false);
        m_drainTimer.stop();
        RefreshTraceWindow();
        if (m_traceWindow && m_traceWindow->IsTraceRunning()) m_traceWindow->StopOrRerun(false);
    }
    const std::optional<std::uint16_t> port = PortOfRow(row);
    if (!port) {
        // A single test ends here; a walk's next step moves on to the next row.
        if (!m_sequenceRunning) {
            HideProgress();
            m_rerunButton->setText(kRerunCaption);
        }
        return;
    }
    const QString name = m_list->GetItemText(row, ColName);
    TraceRequest request = portTestRequest(Narrow(name), *port);
    request.lastPort = 0;
    StartTest(request);
}

void CTolvaneView::StartTestFor(const QString& host, std::uint32_t port, bool withReference) {
    TraceRequest request = portTestRequest(Narrow(host), port);
    request.lastPort = 0;
    if (withReference) request.referenceTimeMs = ReferenceTime();
    StartTest(request);
}

void CTolvaneView::StartTest(const TraceRequest& portTest) {
    TraceRequest request = portTest;
    traceSettings::applyProbeOptions(m_host.GetTraceSettings(), request, false);
    // What the previous test left queued belongs to its own row: the last
    // events of a test that ended by itself finish that row; a stopped or
    // still running test's are dropped with its session. None of them reaches
    // the row about to be tested.
    if (m_portTest && !m_portTest->isStopRequested() && m_portTest->hasEnded()) DrainTestQueue(true);
    RetirePortTest();

    m_testRow = m_currentItem;
    m_rowRules = results::ServerRow(CellsOf(m_testRow), LookupIn(m_host.GetCatalogue(), &PortCatalogue::portToName));

    m_portTest = std::make_unique<RunSession>(request, m_host.MakeRunner());
    ++m_portTestNumber;
    m_drainTimer.start(kDrainMs);
    m_portTest->start();
}

void CTolvaneView::StopPortTests(bool rerunIfIdle) {
    if (m_portTest && !m_portTest->isStopRequested()) {
        m_stopSequence = true;
        // The worker stops at its next stop test, on its own; its events go with it.
        RetirePortTest();
        m_rerunButton->setText(kRerunCaption);
        m_host.SetMessageText(QStringLiteral("Tests stopped"));
        HideProgress();
    } else if (rerunIfIdle) {
        RerunAllTests();
    }
}

void CTolvaneView::ClearResults() {
    for (int r = 0; r < m_list->GetItemCount(); ++r) {
        m_list->SetItemText(r, ColStatus, QString());
        m_list->SetItemToolTip(r, ColStatus, QString());
        m_list->SetItemText(r, ColRtt, QString());
        m_list->SetItemText(r, ColPerformance, QString());
        m_list->SetItemToolTip(r, ColStatus, QString());
    }
    m_rowRules.clearResults();
    m_list->clearSelection();
}

void CTolvaneView::RerunAllTests() {
    const int count = m_list->GetItemCount();
    if (count == 0) return;
    ClearResults();
    StopPortTests(false);
    int checked = 0;
    for (int r = 0; r < count; ++r) checked += m_list->GetCheck(r) ? 1 : 0;
    m_progressTotal = 3 * checked;
    m_progressDone = 0;
    m_captureProblemShown = false;
    m_host.EnablePaneProgressBar(m_progressTotal);
    m_countProgress = true;
    m_stopSequence = false;
    m_rerunButton->setText(kStopCaption);
    m_walkTimer.start(kWalkStepMs);
    m_sequenceRunning = true;
    m_followWalk = true;

    m_currentItem = 0;
    while (m_currentItem < count && !m_list->GetCheck(m_currentItem)) ++m_currentItem;
    FollowRowUnderTest();
    if (m_currentItem < count) StartPortTest(m_currentItem);
}

void CTolvaneView::HideProgress() {
    m_host.DisablePaneProgressBar();
    m_countProgress = false;
}

void CTolvaneView::OnTimer(int id) {
    // Only the active document window's view moves on; the others wait with
    // their events queued.
    if (!m_host.IsActiveView(this)) return;
    if (id == kDrainTimer) DrainTick();
    else if (id == kWalkTimer) WalkStep();
}

void CTolvaneView::DrainTick() {
    // An engine message or a host that does not resolve ends a test with fewer
    // than three results, so no completion check ever matches. The worker's end
    // is read before the drain: once it has returned, everything it reported is
    // queued, and the drain below shows all of it. A walk tidies up at its own end.
    const bool ended = m_portTest && m_portTest->hasEnded();
    DrainTestQueue();
    if (ended) ShowWhyTestEnded();
    if (ended && !m_sequenceRunning && m_portTest && !m_portTest->isStopRequested()) CompleteTest();
}

void CTolvaneView::ShowWhyTestEnded() {
    // Read only once the worker has ended. A stopped test is not a failure.
    if (!m_portTest || !m_portTest->hasEnded() || m_portTest->isStopRequested()) return;
    const std::string failure = m_portTest->failureText();
    if (failure.empty() || m_rowRules.cells().status == results::kError) return;
    m_rowRules.fail(failure);
    ShowCells(m_testRow, m_rowRules.cells());
    m_host.SetMessageText(Wide(failure));
}

void CTolvaneView::CompleteTest() {
    HideProgress();
    m_progressDone = 0;
    // A test that ended in "Error" leaves its reason in the status bar.
    const QString reason = Wide(m_rowRules.cells().reason);
    m_host.SetMessageText(reason.isEmpty() ? kReadyText : reason);
    m_rerunButton->setText(kRerunCaption);
    if (m_portTest) m_portTest->requestStop();
}

void CTolvaneView::DrainTestQueue(bool cellsOnly) {
    if (!m_portTest) return;
    // ApplyEvent may end the test; the session stays until the next test or stop.
    m_portTest->drain([this, cellsOnly](const GUITraceEvent& event) { ApplyEvent(event, cellsOnly); });
}

void CTolvaneView::ProgressStep() {
    if (!m_countProgress) return;
    m_progressDone += 1;
    if (m_progressDone <= m_progressTotal) {
        m_host.EnablePaneProgressBar(m_progressTotal);
        m_host.SetPaneProgress(m_progressDone);
    }
}

void CTolvaneView::ApplyEvent(const GUITraceEvent& event, bool cellsOnly) {
    if (event.kind == EventKind::UserMessage) {
        if (cellsOnly) return;
        // Every server of a walk meets the same missing capability: it is said
        // once, and the later workers go on at once.
        if (!m_captureProblemShown) {
            m_captureProblemShown = true;
            ShowUserMessage(Wide(event.text));
        } else if (m_portTest) {
            m_portTest->acknowledge();
        }
        return;
    }
    const results::ServerEventRole role = m_rowRules.apply(event, ReferenceTime());
    if (cellsOnly) {
        if (role != results::ServerEventRole::Ignored) ShowCells(m_testRow, m_rowRules.cells());
        return;
    }
    switch (role) {
    case results::ServerEventRole::Started:
        m_rerunButton->setText(kStopCaption);
        m_host.SetMessageText(Wide(results::connectingText(Narrow(m_list->GetItemText(m_testRow, ColName)),
                                                           m_rowRules.cells().port)));
        break;
    case results::ServerEventRole::Result:
        ProgressStep();
        if (event.kind == EventKind::Message) m_host.SetMessageText(Wide(m_rowRules.cells().reason));
        break;
    case results::ServerEventRole::CompletionCheck:
        if (m_progressDone == m_progressTotal) CompleteTest();
        break;
    case results::ServerEventRole::Ignored: return;
    }
    ShowCells(m_testRow, m_rowRules.cells());
    // The status says what answered; its tooltip says why (an "Error") and how many probes were lost.
    const std::string statistics = results::statisticsTooltip(m_rowRules.statistics(), false);
    const std::string& reason = m_rowRules.cells().reason;
    const std::string tip = reason.empty() ? statistics : statistics.empty() ? reason : reason + "\n\n" + statistics;
    m_list->SetItemToolTip(m_testRow, ColStatus, Wide(tip));
}

void CTolvaneView::WalkStep() {
    m_walkTimer.stop();
    if (m_portTest && m_portTest->isRunning()) {
        m_walkTimer.start(kWalkStepMs);
        return;
    }
    DrainTestQueue();
    ShowWhyTestEnded();
    const int count = m_list->GetItemCount();
    m_currentItem += 1;
    while (m_currentItem < count && !m_list->GetCheck(m_currentItem)) m_currentItem += 1;
    if (m_currentItem < count && !m_stopSequence) {
        FollowRowUnderTest();
        StartPortTest(m_currentItem);
        m_walkTimer.start(kWalkStepMs);
        return;
    }
    StopPortTests(false);
    m_sequenceRunning = false;
    m_currentItem = 0;
    HideProgress();
    m_rerunButton->setText(kRerunCaption);
    m_host.SetMessageText(kReadyText);
}
