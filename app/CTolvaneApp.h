// The one application object. It owns what lives as long as the program: the
// settings store (QSettings "Marrowby"/"Tolvane"), the port/service catalogue
// with its background load, the current and default trace settings, the
// recent-file list, the document template and the main frame.
//
// Other windows reach it through CTolvaneApp::Get() (null when the process's
// application object is a plain QApplication, as in some tests):
//   CTolvaneApp::Get()->GetMainFrame()->GetTracePane()
//   CTolvaneApp::Get()->GetCatalogue()
//   CTolvaneApp::Get()->m_traceSettings
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <memory>

#include "shell/CommandTarget.h"
#include "trace/TraceRequest.h"

class CMainFrame;
class CDocTemplate;
class CRecentFileList;
class PortCatalogue;
class LoadThread;

class CTolvaneApp : public QApplication, public ICommandTarget {
    Q_OBJECT
public:
    static constexpr const char* kRegistryKey = "Marrowby";
    static constexpr const char* kAppName = "Tolvane";

    CTolvaneApp(int& argc, char** argv);
    ~CTolvaneApp() override;

    static CTolvaneApp* Get();

    // The warning shown when the program runs as root (effective user id 0):
    // the full text on standard error and as the status bar's tooltip, the
    // short one in the status bar. Both empty for any other user.
    static QString RootWarningText(unsigned effectiveUid);
    static QString RootWarningShortText(unsigned effectiveUid);

    // Start-up: frame, first document (new, or the file named in arguments),
    // trace settings, window shown, catalogue load started. False ends the
    // program at once. arguments are the command line without the program name.
    bool InitInstance(const QStringList& arguments);
    // Destroys the windows (the frame has already asked to save), then writes the
    // trace settings and the recent-file list; returns the exit code.
    int ExitInstance(int code);
    // InitInstance, the event loop, ExitInstance.
    int Run(const QStringList& arguments);

    CMainFrame* GetMainFrame() const { return m_mainFrame.get(); }
    CDocTemplate* GetDocTemplate() const { return m_docTemplate.get(); }
    CRecentFileList& GetRecentFiles() { return *m_recentFiles; }
    PortCatalogue& GetCatalogue();
    // True while the background load of the catalogue still runs.
    bool IsCatalogueLoading() const;

    // Commands the application handles: New, Open..., About, the recent files.
    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, CCmdUI& ui) override;

    TraceRequest m_traceSettings;         // current; hopCount, probesPerHop, referenceTimeMs
    TraceRequest m_defaultTraceSettings;  // 30 hops, 3 probes per hop, 250 ms
    unsigned m_applicationLook = 216;     // command id 210..218, read by the frame
    bool m_useHighColourIcons = true;

private:
    void OnFileOpen();
    void StartCatalogueLoad();

    std::unique_ptr<CRecentFileList> m_recentFiles;
    std::unique_ptr<CMainFrame> m_mainFrame;
    std::unique_ptr<CDocTemplate> m_docTemplate;
    struct CatalogueHolder;
    std::unique_ptr<CatalogueHolder> m_catalogue;
};
