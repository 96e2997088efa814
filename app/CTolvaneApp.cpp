#include "app/CTolvaneApp.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <cstdio>

#include <unistd.h>

#include "app/CAboutDlg.h"
#include "app/CDocTemplate.h"
#include "app/CMainFrame.h"
#include "app/CRecentFileList.h"
#include "base/Thread.h"
#include "catalogue/LoadThread.h"
#include "catalogue/PortCatalogue.h"
#include "settings/TraceSettings.h"
#include "shell/Resource.h"

// The catalogue and its loader live and die together: the loader writes into
// the catalogue until it has stopped.
struct CTolvaneApp::CatalogueHolder {
    PortCatalogue catalogue;
    LoadThread* loader = nullptr;
};

CTolvaneApp::CTolvaneApp(int& argc, char** argv)
    : QApplication(argc, argv),
      m_recentFiles(std::make_unique<CRecentFileList>(ids::kRecentFileCount)),
      m_catalogue(std::make_unique<CatalogueHolder>()) {
    setOrganizationName(QString::fromLatin1(kRegistryKey));
    setApplicationName(QString::fromLatin1(kAppName));
    // No display name: Qt would add it to every window title ("Add new server —
    // ..."), where the windows carry their own titles only.
    setDesktopFileName(QStringLiteral("tolvane"));
    m_defaultTraceSettings = traceSettings::defaults();
    m_traceSettings = m_defaultTraceSettings;
}

CTolvaneApp::~CTolvaneApp() {
    // Windows first (their views may still read the catalogue), then the catalogue.
    m_docTemplate.reset();
    m_mainFrame.reset();
    if (m_catalogue->loader && !m_catalogue->loader->stopAndWait()) {
        // A loader that does not stop still writes into the catalogue: leave both.
        (void)m_catalogue.release();
        return;
    }
    delete m_catalogue->loader;
    m_catalogue->loader = nullptr;
}

CTolvaneApp* CTolvaneApp::Get() { return qobject_cast<CTolvaneApp*>(QCoreApplication::instance()); }

QString CTolvaneApp::RootWarningText(unsigned effectiveUid) {
    if (effectiveUid != 0) return {};
    return tr("Running as root, which is not needed: tolvane-probe holds the one capability "
              "the capture needs (cap_net_raw).");
}

QString CTolvaneApp::RootWarningShortText(unsigned effectiveUid) {
    if (effectiveUid != 0) return {};
    return tr("Running as root: not needed, tolvane-probe holds cap_net_raw");
}

PortCatalogue& CTolvaneApp::GetCatalogue() { return m_catalogue->catalogue; }

bool CTolvaneApp::IsCatalogueLoading() const { return m_catalogue->loader && m_catalogue->loader->isRunning(); }

bool CTolvaneApp::InitInstance(const QStringList& arguments) {
    {
        auto store = traceSettings::openStore();
        m_recentFiles->ReadList(*store);
    }
    if (!CDocTemplate::HasViewFactory()) {
        QMessageBox::critical(nullptr, QStringLiteral("Tolvane"), tr("No server list view is available."));
        return false;
    }

    m_mainFrame = std::make_unique<CMainFrame>();
    m_docTemplate = std::make_unique<CDocTemplate>(*m_mainFrame);
    if (!m_mainFrame->Create()) {
        m_docTemplate.reset();
        m_mainFrame.reset();
        return false;
    }

    // Root works (a container, a fresh machine), but every plugin and file the
    // toolkit loads then runs as root: the user is told, as Wireshark tells.
    if (const QString warning = RootWarningText(geteuid()); !warning.isEmpty()) {
        std::fprintf(stderr, "tolvane: warning: %s\n", warning.toLocal8Bit().constData());
        m_mainFrame->SetPermanentWarning(RootWarningShortText(geteuid()), warning);
    }

    // A worker's message for the user (the capture could not be used) reaches
    // the window that owns its run as an event, and the worker waits for that
    // window's OK or its stop; nothing here blocks on a worker.
    thread::Thread::setStartFailureHandler([](const std::string& reason) {
        CTolvaneApp* app = CTolvaneApp::Get();
        QMessageBox::warning(app ? app->GetMainFrame() : nullptr, QStringLiteral("Tolvane"),
                             tr("A worker thread could not be started: %1").arg(QString::fromLocal8Bit(reason.c_str())));
    });

    // The command line: nothing, or the path of a server list; options are
    // the toolkit's own and were taken out already.
    QString path;
    for (const QString& a : arguments) {
        if (a.startsWith('-')) continue;
        path = a;
        break;
    }
    const bool opened = path.isEmpty() ? m_docTemplate->OpenNewDocument() != nullptr
                                       : m_docTemplate->OpenDocumentFile(path) != nullptr;
    if (!opened) {
        m_docTemplate.reset();
        m_mainFrame.reset();
        return false;
    }

    m_traceSettings = traceSettings::load(m_defaultTraceSettings);

    m_mainFrame->show();
    m_mainFrame->UpdateCommandUI();
    StartCatalogueLoad();
    return true;
}

void CTolvaneApp::StartCatalogueLoad() {
    if (m_catalogue->loader) return;
    m_catalogue->loader = new LoadThread(m_catalogue->catalogue);
    m_catalogue->loader->start();
}

int CTolvaneApp::ExitInstance(int code) {
    // The windows go first, as the main window is gone before a program exits:
    // the trace pane stops a running trace, the views stop their tests.
    m_docTemplate.reset();
    m_mainFrame.reset();
    auto store = traceSettings::openStore();
    traceSettings::save(*store, m_traceSettings);
    m_recentFiles->WriteList(*store);
    return code;
}

int CTolvaneApp::Run(const QStringList& arguments) {
    if (!InitInstance(arguments)) return 1;
    return ExitInstance(exec());
}

void CTolvaneApp::OnFileOpen() {
    const QString path = CDocTemplate::GetPrompts().openFileName(m_mainFrame.get());
    if (!path.isEmpty()) m_docTemplate->OpenDocumentFile(path);
}

bool CTolvaneApp::OnCommand(int id) {
    if (!m_docTemplate) return false;
    if (id >= ids::kFileMru1 && id < ids::kFileMru1 + ids::kRecentFileCount) {
        const QStringList paths = m_recentFiles->GetPaths();
        const int index = id - ids::kFileMru1;
        if (index < paths.size()) m_docTemplate->OpenDocumentFile(paths[index]);
        return true;
    }
    switch (id) {
    case ids::kAppAbout: {
        CAboutDlg dlg(m_mainFrame.get());
        dlg.exec();
        return true;
    }
    case ids::kFileNew:
        m_docTemplate->OpenNewDocument();
        return true;
    case ids::kFileOpen:
        OnFileOpen();
        return true;
    default:
        return false;
    }
}

bool CTolvaneApp::OnUpdateCommand(int id, CCmdUI& ui) {
    if (id >= ids::kFileMru1 && id < ids::kFileMru1 + ids::kRecentFileCount) {
        const QStringList paths = m_recentFiles->GetPaths();
        const int index = id - ids::kFileMru1;
        ui.Enable(index < paths.size());
        if (index < paths.size()) ui.SetText(QStringLiteral("&%1 %2").arg(index + 1).arg(QFileInfo(paths[index]).fileName()));
        return true;
    }
    switch (id) {
    case ids::kAppAbout:
    case ids::kFileNew:
    case ids::kFileOpen:
        return true;
    default:
        return false;
    }
}
