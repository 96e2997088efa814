// The server list's commands: their enabling rules, the keys of the list,
// the add/edit dialog flow and the start of a trace route.
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QUndoStack>

#include "catalogue/PortCatalogue.h"
#include "results/PortText.h"
#include "results/ServiceName.h"
#include "servers/CTolvaneDoc.h"
#include "servers/view/AddServerDlg.h"
#include "servers/view/CTolvaneView.h"
#include "servers/view/IServerViewHost.h"
#include "servers/view/ServerListEdits.h"
#include "servers/view/ServerListExport.h"
#include "servers/view/ServerViewText.h"
#include "settings/TraceSettings.h"
#include "shell/Resource.h"
#include "trace/MultipathRule.h"
#include "traceview/COutputWnd.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/RunMessageBox.h"
#include "traceview/TraceOutput.h"

using namespace serverview;

// ---- state the enabling rules read ----

bool CTolvaneView::IsTraceRunning() const {
    if (!m_ownTraceWindow) return false;
    const thread::Thread* t = m_ownTraceWindow->GetThread();
    return t && t->isRunning();
}

int CTolvaneView::SelectedRow() const { return m_list->GetFirstSelectedRow(); }
int CTolvaneView::ContextRow() const { return m_list->GetContextRow(); }

void CTolvaneView::RefreshTraceWindow() {
    COutputWnd* pane = m_host.GetTracePane();
    TraceOutput* active = pane ? pane->GetActiveTrace() : nullptr;
    if (active != m_traceWindow) m_traceWindow = active;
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

bool CTolvaneView::OnUpdateCommand(int id, CCmdUI& ui) {
    const bool rows = m_list->GetItemCount() > 0;
    const bool selected = SelectedRow() >= 0;
    const bool context = ContextRow() >= 0;
    const bool trace = IsTraceRunning();
    const bool busy = IsTestBusy();
    switch (id) {
    // Traces run beside everything else: they leave adding, testing and
    // tracing open.
    case ids::kRunPortTest: ui.Enable(context); return true;
    case ids::kRerunPortOpen: ui.Enable(rows && selected && !busy); return true;
    case ids::kAddNewServer:
    case ids::kAddServer: ui.Enable(!busy); return true;
    case ids::kEdit:
    case ids::kDelete: ui.Enable(context && !trace && !busy); return true;
    case ids::kEditServer:
    case ids::kDeleteServer: ui.Enable(rows && selected && !trace && !busy); return true;
    case ids::kRerunAllTests:
        ui.Enable(rows);
        m_rerunButton->setEnabled(rows);
        return true;
    case ids::kStartTraceRoute: ui.Enable(rows && selected); return true;
    case ids::kTraceStop:
        RefreshTraceWindow();
        ui.Enable(true);
        ui.SetText(m_traceWindow && m_traceWindow->IsTraceRunning() ? kStopCaption : QStringLiteral("Rerun"));
        return true;
    case ids::kTraceDelete: ui.Enable(true); return true;
    case ids::kEditCopy: ui.Enable(selected); return true;
    case ids::kFileExport: ui.Enable(rows); return true;
    // Only a sorted list has an order of its own to keep; a walk goes down the
    // rows as they stand.
    case ids::kKeepSortedOrder: ui.Enable(GetSortColumn() >= 0 && !busy); return true;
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
        // Tab-separated, as spreadsheets paste it, with why a row reads "Error";
        // the rows stay as they are.
        QGuiApplication::clipboard()->setText(m_list->RowsAsText(
            true, QStringLiteral("Reason"), [this](int row) { return Wide(CellsOf(row).reason); }));
        return true;
    case ids::kFileExport: serverListExport::Export(this, *m_list, PortNumbers(), m_doc.GetPathName()); return true;
    case ids::kEditUndo: serverEdits::StackOf(m_doc).undo(); return true;
    case ids::kEditRedo: serverEdits::StackOf(m_doc).redo(); return true;
    case ids::kKeepSortedOrder: OnKeepSortedOrder(); return true;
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

bool CTolvaneView::SettingsRefused(bool trace) {
    const QString problem = traceSettings::storedValueProblem(
        m_host.GetTraceSettings(), trace ? traceSettings::StoredUse{} : traceSettings::kPortTestUse,
        traceSettings::storeFileName());
    if (problem.isEmpty()) return false;
    ShowRunMessage(this, problem, [] {});
    return true;
}

void CTolvaneView::OnAddServer() {
    DialogRequest request;
    if (!RunDialog(request) || request.host.isEmpty()) return;
    const bool refused = SettingsRefused(false);
    if (!refused) m_runner.BeginSingleTest();
    const int index = m_doc.ServiceCount();
    // The row holds the port the user chose from the start, so a test that never
    // begins (a host that does not resolve) cannot leave it without one.
    serverEdits::Add(m_doc, index,
                     CTCPService(true, request.host, QString(), ServiceOf(request.port), QString::number(request.port)));
    const int row = RowOfEntry(index);
    // The new server is the one the next command is about: a filter that would
    // hide it lets go.
    if (m_list->topLevelItem(row) && m_list->topLevelItem(row)->isHidden()) m_filter->clear();
    m_list->SelectRow(row);
    m_list->EnsureVisible(row);
    if (refused) return;  // the row is kept, untested
    m_rerunButton->setText(kStopCaption);
    m_runner.TestServer(row, Narrow(request.host), request.port, true);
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
    const int index = EntryOfRow(r);
    if (index < 0) return;
    CTCPService after = m_doc.Services()[static_cast<std::size_t>(index)];
    after.m_strName = request.host;
    after.m_bEnabled = true;
    after.m_strService = ServiceOf(request.port);
    after.m_strPort = QString::number(request.port);
    serverEdits::Edit(m_doc, index, after);
    if (SettingsRefused(false)) return;  // the edit is kept, untested
    m_runner.BeginSingleTest();
    m_list->EnsureVisible(r);
    m_runner.TestServer(r, Narrow(request.host), request.port, false);
}

void CTolvaneView::OnDeleteServer() {
    const int r = SelectedRow();
    if (const int index = EntryOfRow(r); index >= 0) serverEdits::Delete(m_doc, index);
}

void CTolvaneView::OnRunPortTest() {
    const int r = SelectedRow();
    if (r >= 0 && SettingsRefused(false)) return;
    m_runner.BeginSingleTest();
    if (r < 0) return;
    m_runner.TestRow(r);
}

void CTolvaneView::OnStartTraceRoute() {
    m_runner.ClearProgressCount();
    const int r = SelectedRow();
    if (r < 0) return;
    if (SettingsRefused(true)) return;

    // Traces already running go on, each in its own tab with its own session
    // (each run's probes answer only to it).
    m_runner.StandAside();
    const std::optional<std::uint16_t> port = m_runner.PortOfRow(r);
    if (!port) return;

    const TraceRequest request = traceSettings::traceRouteRequest(Narrow(m_list->GetItemText(r, ColName)), *port, m_host.GetTraceSettings());
    COutputWnd* pane = m_host.GetTracePane();
    if (!pane) return;
    TraceOutput* window = pane->AddTrace(m_list->GetItemText(r, ColName), m_list->GetItemText(r, ColAddress),
                                         m_list->GetItemText(r, ColService), m_list->GetItemText(r, ColPort),
                                         std::make_unique<RunSession>(request, m_host.MakeRunner()));
    if (!window) return;
    m_traceWindow = window;
    m_ownTraceWindow = window;
    window->SetRequest(request);
    // Repeat rounds run on sessions of their own, with the request of the last
    // Rerun; a Rerun takes the settings as they are then. The window may outlive
    // this view.
    const QPointer<TraceOutput> self(window);
    const QPointer<CTolvaneView> view(this);
    IServerViewHost* host = &m_host;
    window->SetRoundFactory([self, view, host]() -> std::unique_ptr<RunSession> {
        if (!view || !self) return nullptr;
        return std::make_unique<RunSession>(self->GetRequest(), host->MakeRunner());
    });
    window->SetRerunFactory([self, view, host]() -> TraceOutput::FreshRun {
        if (!view || !self) return {};
        const TraceRequest& last = self->GetRequest();
        TraceRequest fresh = traceSettings::traceRouteRequest(last.host, static_cast<std::uint16_t>(last.firstPort), host->GetTraceSettings());
        // The window's "Multipath" box asks the rerun for every path.
        if (self->MultipathChosen()) {
            fresh.multipathConfidence = multipath::kDefaultConfidence;
            fresh.keepOneFlow = false;
        }
        fresh.rateLimits = self->WantsIcmpLimits();
        auto session = std::make_unique<RunSession>(fresh, host->MakeRunner());
        return {std::move(fresh), std::move(session)};
    });
    window->EnableMultipathToggle(true);
    window->SetBaselineRtt(m_list->GetItemText(r, ColRtt));
    window->StartTimer(kTraceTimer);
    window->StartThread();
}
