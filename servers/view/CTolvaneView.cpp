#include "servers/view/CTolvaneView.h"

#include <algorithm>

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

#include "catalogue/PortCatalogue.h"
#include "servers/CTolvaneDoc.h"
#include "servers/view/IServerViewHost.h"
#include "servers/view/ServerListEdits.h"
#include "servers/view/ServerListExport.h"
#include "servers/view/ServerViewText.h"
#include "settings/TraceSettings.h"
#include "shell/Resource.h"
#include "traceview/COutputWnd.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/DialogUnits.h"
#include "traceview/RetiredTraceRuns.h"
#include "traceview/RunMessageBox.h"
#include "traceview/TraceOutput.h"

using namespace serverview;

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

constexpr const char* kColumnWidthsValue = "Layout/ServerColumns";  // pixels, one per column

}  // namespace

CTolvaneView::CTolvaneView(CTolvaneDoc& doc, IServerViewHost& host, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_host(host) {
    setObjectName(QStringLiteral("CTolvaneView"));
    CreateControls();
    if (parent) parent->installEventFilter(this);
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parent))
        connect(frame, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates, Qt::WindowStates now) {
            // Events that came while another document window was active are shown now.
            if ((now & Qt::WindowActive) && m_wokenInactive) OnSessionActivity();
        });
    // The document owns the entries; this view's rows follow it, as every other
    // view of the same document does.
    connect(&m_doc, &CTolvaneDoc::serviceInserted, this, &CTolvaneView::OnServiceInserted);
    connect(&m_doc, &CTolvaneDoc::serviceChanged, this, &CTolvaneView::OnServiceChanged);
    connect(&m_doc, &CTolvaneDoc::serviceRemoved, this, &CTolvaneView::OnServiceRemoved);
    connect(&m_doc, &CTolvaneDoc::servicesReordered, this, &CTolvaneView::OnServicesReordered);
}

CTolvaneView::~CTolvaneView() {
    // The frame may already be half gone (the program is ending), so this stop
    // is a quiet one: no status bar, only the workers. Closing the document
    // window itself runs the full stop first (closeEvent below).
    m_drainOn = m_walkOn = false;
    m_wake.Stop();
    // The list's header resizes its sections while QWidget takes the children
    // down, after this object is gone: nothing of it may hear that.
    m_list->header()->disconnect(this);
    m_runner.Abandon();
    for (const QPointer<TraceOutput>& w : {m_traceWindow, m_ownTraceWindow})
        if (w && w->IsTraceRunning()) w->StopOrRerun(false);
}

bool CTolvaneView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress && OnListKey(static_cast<QKeyEvent*>(event))) return true;
    // Escape in the filter field clears it; in an empty one it goes back to the list.
    if (watched == m_filter && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (m_filter->text().isEmpty()) m_list->setFocus(Qt::OtherFocusReason);
        else m_filter->clear();
        return true;
    }
    // The document window closes while the frame is whole: stop the test with
    // its status text and the shown trace, as the view's destruction does.
    if (watched == parentWidget() && event->type() == QEvent::Close && event->isAccepted()) {
        m_runner.Close();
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
        serverEdits::Check(m_doc, EntryOfRow(m_list->indexOfTopLevelItem(item)), item->checkState(0) == Qt::Checked);
    });
    m_list->installEventFilter(this);
    CreateFilter();
    // A user who scrolls away from the row under test is left where they looked;
    // scrolling it back into sight lets the walk lead again.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_autoScrolling || !m_runner.IsWalking()) return;
        const QRect row = m_list->GetCellRect(m_runner.CurrentRow(), ColName);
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
    // Below the row of the entry before it, then in its sorted place.
    const int after = index > 0 ? RowOfEntry(index - 1) : -1;
    int row = m_list->InsertItem(after + 1, s.m_strName);
    const std::uint64_t key = m_doc.KeyAt(index);
    m_entryKeys.insert(m_entryKeys.begin() + index, key);
    m_rowKeys.insert(m_rowKeys.begin() + row, key);
    ShowEntry(row, s);
    // An entry back from an undo brings the result it had.
    m_results.PutBack(*m_list, row, key);
    PlaceRow(row);
    ApplyFilter(row);
    if (m_list->GetItemCount() == 1) KeepRowsInSight();
    m_runner.OnRowInserted(row);
}

void CTolvaneView::OnServiceChanged(int index) {
    const int row = RowOfEntry(index);
    if (row < 0) return;
    // Another version of the entry (an edit, its undo or redo): the row shows
    // that version's result, never the one it had before. The row stays where
    // it is, sorted or not, until the next sort.
    const std::uint64_t key = m_doc.KeyAt(index);
    std::uint64_t& shown = m_rowKeys[static_cast<std::size_t>(row)];
    if (shown != key) {
        m_results.SetAside(*m_list, row, shown);
        m_results.PutBack(*m_list, row, key);
        shown = key;
        m_entryKeys[static_cast<std::size_t>(index)] = key;
    }
    ShowEntry(row, m_doc.Services()[static_cast<std::size_t>(index)]);
    ApplyFilter(row);
}

void CTolvaneView::FollowRowUnderTest() {
    const int row = m_runner.CurrentRow();
    if (!m_followWalk || row < 0 || row >= m_list->GetItemCount()) return;
    const bool autoScrolling = std::exchange(m_autoScrolling, true);
    m_list->EnsureVisible(row);
    m_autoScrolling = autoScrolling;
}

void CTolvaneView::OnInitialUpdate() {
    m_list->SetContextMenu(ids::kMenuServerList);
    m_list->SetBarColumn(ColPerformance);
    int index = 0;
    for (const ColumnSpec& c : kColumns) m_list->InsertColumn(index++, QString::fromUtf8(c.heading), c.alignment, c.width);
    m_list->SetCheckBoxes(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    RestoreColumnWidths();
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setSortIndicatorShown(true);
    m_list->header()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int column) { OnHeaderClicked(column); });
    m_listOrigin = m_list->pos();

    const bool following = std::exchange(m_followingDocument, true);
    for (const CTCPService& s : m_doc.Services()) {
        m_rowKeys.push_back(m_doc.KeyAt(m_list->GetItemCount()));
        m_entryKeys.push_back(m_rowKeys.back());
        ShowEntry(m_list->InsertItem(m_list->GetItemCount(), s.m_strName), s);
    }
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
    // The filter field beside the button, as tall as it, at most 420 pixels wide.
    const QRect button = m_rerunButton->geometry();
    const int left = button.right() + 1 + button.left();
    m_filter->setGeometry(left, button.top(), std::clamp(width() - 10 - left, 0, 420), button.height());
    m_list->update();
}

// ---- what the port tests show ----

int CTolvaneView::RowCount() const { return m_list->GetItemCount(); }


bool CTolvaneView::IsChecked(int row) const { return m_list->GetCheck(row); }
std::string CTolvaneView::HostOf(int row) const { return Narrow(m_list->GetItemText(row, ColName)); }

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
    m_list->FitColumnToText(ColAddress, Wide(cells.address));
    m_list->SetItemText(row, ColService, Wide(cells.service));
    m_list->SetItemText(row, ColPort, Wide(cells.port));
    m_list->SetItemText(row, ColStatus, Wide(cells.status));
    m_list->SetItemText(row, ColRtt, Wide(cells.rtt));
    m_list->SetItemText(row, ColPerformance, Wide(cells.performance));
    m_list->SetItemToolTip(row, ColStatus, Wide(cells.reason));
    ApplyFilter(row);
    // Address, service and port are the server's own fields: the document keeps
    // them for every view and the next save, without counting as an edit.
    const int index = EntryOfRow(row);
    if (index < 0) return;
    CTCPService entry = m_doc.Services()[static_cast<std::size_t>(index)];
    entry.m_strAddress = m_list->GetItemText(row, ColAddress);
    entry.m_strService = m_list->GetItemText(row, ColService);
    entry.m_strPort = m_list->GetItemText(row, ColPort);
    m_doc.ReplaceService(index, entry);
}

void CTolvaneView::ShowStatusTip(int row, const std::string& tip) { m_list->SetItemToolTip(row, ColStatus, Wide(tip)); }

void CTolvaneView::ShowTimeTip(int row, const std::string& tip) { m_list->SetItemToolTip(row, ColRtt, Wide(tip)); }

void CTolvaneView::ClearResultCells() {
    for (int r = 0; r < m_list->GetItemCount(); ++r) {
        m_list->SetItemText(r, ColStatus, QString());
        m_list->SetItemToolTip(r, ColStatus, QString());
        m_list->SetItemText(r, ColRtt, QString());
        m_list->SetItemToolTip(r, ColRtt, QString());
        m_list->SetItemText(r, ColPerformance, QString());
    }
    serverListExport::Forget(*m_list, -1);
    m_results.Clear();
    m_list->clearSelection();
}

void CTolvaneView::NoteTestResult(int row, const results::ServerRow& rules, const GUITraceEvent* event) {
    if (event) serverListExport::Note(*m_list, row, rules, *event);
    else serverListExport::Forget(*m_list, row);
}

void CTolvaneView::FollowRow(int, bool first) {
    if (first) m_followWalk = true;
    FollowRowUnderTest();
}

void CTolvaneView::ShowMessage(const std::string& text) { m_host.SetMessageText(Wide(text)); }
void CTolvaneView::ShowProgress(int total) { m_host.EnablePaneProgressBar(total); }
void CTolvaneView::SetProgress(int position) { m_host.SetPaneProgress(position); }
void CTolvaneView::HideProgress() { m_host.DisablePaneProgressBar(); }
void CTolvaneView::ShowStopCaption(bool stop) { m_rerunButton->setText(stop ? kStopCaption : kRerunCaption); }

void CTolvaneView::ShowUserMessage(const std::string& text, int test) {
    QPointer<CTolvaneView> self(this);
    ShowRunMessage(this, Wide(text), [self, test] {
        if (self) self->m_runner.Acknowledge(test);
    });
}

std::unique_ptr<RunSession> CTolvaneView::MakeSession(TraceRequest request) {
    traceSettings::applyProbeOptions(m_host.GetTraceSettings(), request, false);
    return std::make_unique<RunSession>(request, m_host.MakeRunner());
}

void CTolvaneView::Retire(std::unique_ptr<RunSession> session) { RetiredTraceRuns::Keep(std::move(session)); }

// The quick test runs every server of the walk at once, held by its send budget.
std::uint32_t CTolvaneView::ServersAtOnce() {
    const TraceRequest& settings = m_host.GetTraceSettings();
    return settings.quickTest ? std::max<std::uint32_t>(settings.serversAtOnce, 2) : settings.serversAtOnce;
}

std::unique_ptr<ServerTestSession> CTolvaneView::MakeServersAtOnceSession(std::vector<TraceRequest> requests) {
    const TraceRequest settings = m_host.GetTraceSettings();
    for (TraceRequest& r : requests) traceSettings::applyProbeOptions(settings, r, false);
    return std::make_unique<ServerTestSession>(std::move(requests), settings.serversAtOnce, m_host.MakeServerTestsRunner());
}

void CTolvaneView::RetireServersAtOnce(std::unique_ptr<ServerTestSession> session) {
    RetiredTraceRuns::Keep(std::move(session));
}
std::uint32_t CTolvaneView::ReferenceTimeMs() { return m_host.GetTraceSettings().referenceTimeMs; }
results::CatalogueLookup CTolvaneView::PortNames() { return LookupIn(m_host.GetCatalogue(), &PortCatalogue::portToName); }
results::CatalogueLookup CTolvaneView::PortNumbers() { return LookupIn(m_host.GetCatalogue(), &PortCatalogue::nameToPort); }
