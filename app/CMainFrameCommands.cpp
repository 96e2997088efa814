// The main frame's own commands: their handlers and update handlers (the
// panes, the looks, the frame's file commands), and the dialogs they open.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QStatusBar>

#include "app/ApplicationLook.h"
#include "app/CDocTemplate.h"
#include "app/CHyperlinkCaptionBar.h"
#include "app/CMainFrame.h"
#include "app/CTolvaneApp.h"
#include "app/CWindowsManagerDlg.h"
#include "app/MainFrameShared.h"
#include "shell/Resource.h"
#include "settings/TraceSettings.h"
#include "traceview/COutputWnd.h"
#include "traceview/CSettingsDialog.h"
#include "traceview/HistoryWindow.h"

using mainframe::IsDescendantOf;
using mainframe::kCaptionBarValue;
using mainframe::kLookValue;
using mainframe::Look;

bool CMainFrame::OnCommand(int id) {
    CTolvaneApp* app = CTolvaneApp::Get();
    CDocTemplate* docs = app ? app->GetDocTemplate() : nullptr;
    if (looks::IsLook(static_cast<unsigned>(id))) {
        SelectApplicationLook(static_cast<unsigned>(id));
        return true;
    }
    switch (id) {
    case ids::kTraceSettings:
        ShowTraceSettings();
        return true;
    case ids::kViewTracePane:
        m_tracePane->setVisible(!m_tracePane->isVisibleTo(this));
        return true;
    case ids::kViewCaptionBar: {
        const bool show = !m_captionBar->isVisibleTo(this);
        m_captionBar->setVisible(show);
        auto store = traceSettings::openStore();
        store->setValue(QLatin1String(kCaptionBarValue), show);
        return true;
    }
    case ids::kViewStatusBar:
        statusBar()->setVisible(!statusBar()->isVisibleTo(this));
        return true;
    case ids::kWindowManager:
        ShowWindowManager();
        return true;
    case ids::kHelpFinder:
    case ids::kHelpUsing:
    case ids::kContextHelp:
        ShowHelp();
        return true;
    case ids::kAppExit:
        close();
        return true;
    case ids::kNextPane:
    case ids::kPrevPane:
        CyclePaneFocus(id == ids::kNextPane);
        return true;
    case ids::kFileSave:
    case ids::kFileSaveAs:
        if (docs) docs->SaveActive(id == ids::kFileSaveAs);
        return true;
    case ids::kFileClose:
        if (docs) docs->CloseActive();
        return true;
    case ids::kWindowNew:
        if (docs) docs->OpenNewWindow();
        return true;
    case ids::kFileOpenHistory:
        HistoryWindow::AskAndOpen(this);
        return true;
    default:
        return false;
    }
}

bool CMainFrame::OnUpdateCommand(int id, CCmdUI& ui) {
    if (looks::IsLook(static_cast<unsigned>(id))) {
        ui.SetCheck(Look() == static_cast<unsigned>(id));
        return true;
    }
    switch (id) {
    case ids::kViewTracePane:
        ui.SetCheck(m_tracePane && m_tracePane->isVisibleTo(this));
        return true;
    case ids::kViewCaptionBar:
        ui.SetCheck(m_captionBar && m_captionBar->isVisibleTo(this));
        return true;
    case ids::kViewStatusBar:
        ui.SetCheck(statusBar()->isVisibleTo(this));
        return true;
    case ids::kTraceSettings:
    case ids::kWindowManager:
    case ids::kHelpFinder:
    case ids::kHelpUsing:
    case ids::kContextHelp:
    case ids::kAppExit:
    case ids::kNextPane:
    case ids::kPrevPane:
    case ids::kFileOpenHistory:
        return true;
    case ids::kFileSave:
    case ids::kFileSaveAs:
    case ids::kFileClose:
    case ids::kWindowNew:
        ui.Enable(MDIGetActive() != nullptr && GetActiveView() != nullptr);
        return true;
    case ids::kTraceDelete:
        // The trace pane keeps Delete enabled; the view acts on it when it is active.
        ui.Enable(COutputWnd::IsCommandEnabled(id));
        return true;
    default:
        return false;
    }
}

// ---- looks ----

void CMainFrame::SelectApplicationLook(unsigned id) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Look() = id;
    looks::Apply(id);
    if (m_mdiArea) m_mdiArea->setBackground(QApplication::palette().dark());
    update();
    for (QWidget* w : findChildren<QWidget*>()) w->update();
    auto store = traceSettings::openStore();
    store->setValue(kLookValue, id);
    store->sync();
    QApplication::restoreOverrideCursor();
}

// ---- dialogs ----

void CMainFrame::ShowTraceSettings() {
    CTolvaneApp* app = CTolvaneApp::Get();
    const TraceRequest defaults = app ? app->m_defaultTraceSettings : traceSettings::defaults();
    TraceRequest current = app ? app->m_traceSettings : defaults;
    CSettingsDialog dlg(defaults, this);
    dlg.m_probesPerHop = static_cast<int>(current.probesPerHop);
    dlg.m_maxHops = static_cast<int>(current.hopCount);
    dlg.m_referenceTimeMs = static_cast<int>(current.referenceTimeMs);
    dlg.m_firstTtl = static_cast<int>(current.firstTtl);
    dlg.m_probeWaitMs = static_cast<int>(current.timeoutMs);
    dlg.m_source = traceSettings::sourceText(current);
    dlg.m_numericHops = current.numericHops;
    dlg.m_fastTrace = current.fastTrace;
    dlg.m_middleboxes = current.middleboxes;
    dlg.m_keepOneFlow = current.keepOneFlow;
    dlg.m_preferIpv6 = current.family == net::FamilyChoice::PreferIpv6;
    dlg.m_serversAtOnce = static_cast<int>(current.serversAtOnce);
    dlg.m_quickTest = current.quickTest;
    if (dlg.exec() != QDialog::Accepted || !app) return;
    app->m_traceSettings.firstTtl = static_cast<std::uint32_t>(dlg.m_firstTtl);
    app->m_traceSettings.timeoutMs = static_cast<std::uint32_t>(dlg.m_probeWaitMs);
    traceSettings::setSource(app->m_traceSettings, dlg.m_source);
    app->m_traceSettings.numericHops = dlg.m_numericHops;
    app->m_traceSettings.fastTrace = dlg.m_fastTrace;
    app->m_traceSettings.middleboxes = dlg.m_middleboxes;
    app->m_traceSettings.keepOneFlow = dlg.m_keepOneFlow;
    app->m_traceSettings.family = dlg.m_preferIpv6 ? net::FamilyChoice::PreferIpv6 : net::FamilyChoice::PreferIpv4;
    app->m_traceSettings.serversAtOnce = static_cast<std::uint32_t>(dlg.m_serversAtOnce);
    app->m_traceSettings.quickTest = dlg.m_quickTest;
    app->m_traceSettings.probesPerHop = static_cast<std::uint32_t>(dlg.m_probesPerHop);
    app->m_traceSettings.hopCount = static_cast<std::uint32_t>(dlg.m_maxHops);
    app->m_traceSettings.referenceTimeMs = static_cast<std::uint32_t>(dlg.m_referenceTimeMs);
}

void CMainFrame::ShowWindowManager() {
    CWindowsManagerDlg dlg(*this);
    dlg.exec();
}

void CMainFrame::ShowHelp() {
    QMessageBox box(this);
    box.setWindowTitle(tr("Tolvane Help"));
    box.setIcon(QMessageBox::Information);
    box.setText(tr("<b>Tolvane</b> tests whether the TCP ports of your servers answer, and traces the "
                   "route to them with TCP probes."));
    box.setInformativeText(
        tr("<p><b>Port Open</b>: \"Add Server\" asks for a host name or address and a port or service "
           "name, then tests it at once. \"Rerun All Tests\" tests every checked server in turn. "
           "Status shows Open, Closed, Timeout or Error; the round trip time is the mean of three "
           "probes, and Performance rates it against the reference time.</p>"
           "<p><b>TCP Trace Route</b>: select a server and press \"Start Trace\". Each trace opens a "
           "tab in the \"TCP Trace Route Details\" pane with one row per router. The small button "
           "in the panel's corner sets the maximum hops, probes per hop and reference time.</p>"
           "<p>Server lists are saved as *.srt files from the File menu (the round button).</p>"));
    box.exec();
}

void CMainFrame::CyclePaneFocus(bool forward) {
    Q_UNUSED(forward);  // two panes: either direction goes to the other one
    QWidget* document = MDIGetActive() ? MDIGetActive()->widget() : nullptr;
    QWidget* pane = m_tracePane && m_tracePane->isVisible() ? m_tracePane->widget() : nullptr;
    const bool inPane = pane && IsDescendantOf(QApplication::focusWidget(), m_tracePane);
    QWidget* target = inPane ? document : (pane ? pane : document);
    if (target) target->setFocus(Qt::OtherFocusReason);
}
