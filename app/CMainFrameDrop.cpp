// Server lists dropped on the main window: each "*.srt" among the dropped
// files opens as Open... would open it (a list already open comes to the
// front; one that cannot be read is told and opens nothing).
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "app/CDocTemplate.h"
#include "app/CMainFrame.h"
#include "app/CTolvaneApp.h"

QStringList CMainFrame::ServerListsAmong(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (path.endsWith(QLatin1String(".srt"), Qt::CaseInsensitive)) paths << path;
    }
    return paths;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Only a drag that carries a server list is taken; anything else shows the refusal cursor.
    if (event->mimeData() && !ServerListsAmong(event->mimeData()->urls()).isEmpty()) event->acceptProposedAction();
    else event->ignore();
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData() && !ServerListsAmong(event->mimeData()->urls()).isEmpty()) event->acceptProposedAction();
    else event->ignore();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const QStringList paths = event->mimeData() ? ServerListsAmong(event->mimeData()->urls()) : QStringList();
    CTolvaneApp* app = CTolvaneApp::Get();
    CDocTemplate* docs = app ? app->GetDocTemplate() : nullptr;
    if (paths.isEmpty() || !docs) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    for (const QString& path : paths) docs->OpenDocumentFile(path);
}
