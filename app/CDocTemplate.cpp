#include "app/CDocTemplate.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QUndoStack>

#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/CRecentFileList.h"
#include "app/CTolvaneApp.h"
#include "servers/CTolvaneDoc.h"

namespace {

ViewFactory& Factory() {
    static ViewFactory factory;
    return factory;
}

QString FileFilter() {
    return QStringLiteral("%1;;%2").arg(QString::fromLatin1(tolvane_doc::kFilterName),
                                        QObject::tr("All Files (*)"));
}

CDocTemplate::Prompts DefaultPrompts() {
    CDocTemplate::Prompts p;
    p.askToSave = [](QWidget* parent, const QString& title) {
        const auto answer = QMessageBox::question(
            parent, QObject::tr("Tolvane"), QObject::tr("Save changes to %1?").arg(title),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::Yes) return CDocTemplate::SaveAnswer::Save;
        if (answer == QMessageBox::No) return CDocTemplate::SaveAnswer::Discard;
        return CDocTemplate::SaveAnswer::Cancel;
    };
    p.askChangedOnDisk = [](QWidget* parent, const QString& path) {
        QMessageBox box(QMessageBox::Warning, QObject::tr("Tolvane"),
                        QObject::tr("%1 has been changed on disk since it was read, by another program or "
                                    "another window.")
                            .arg(QDir::toNativeSeparators(path)),
                        QMessageBox::NoButton, parent);
        box.setInformativeText(QObject::tr("Reload it (your changes here are lost), overwrite it with this "
                                           "list (the changes on disk are lost), or cancel the save?"));
        QPushButton* reload = box.addButton(QObject::tr("&Reload"), QMessageBox::DestructiveRole);
        QPushButton* overwrite = box.addButton(QObject::tr("&Overwrite"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        if (box.clickedButton() == reload) return CDocTemplate::ChangedAnswer::Reload;
        if (box.clickedButton() == overwrite) return CDocTemplate::ChangedAnswer::Overwrite;
        return CDocTemplate::ChangedAnswer::Cancel;
    };
    p.openFileName = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QObject::tr("Open"), QString(), FileFilter());
    };
    p.saveFileName = [](QWidget* parent, const QString& proposed) {
        return QFileDialog::getSaveFileName(parent, QObject::tr("Save As"), proposed, FileFilter());
    };
    p.showError = [](QWidget* parent, const QString& text) {
        QMessageBox::warning(parent, QObject::tr("Tolvane"), text);
    };
    return p;
}

QString Canonical(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

CRecentFileList* RecentFiles() {
    CTolvaneApp* app = CTolvaneApp::Get();
    return app ? &app->GetRecentFiles() : nullptr;
}

}  // namespace

struct CDocTemplate::Record {
    std::unique_ptr<CTolvaneDoc> doc;
    // In creation order. Every view shows the document's own entries, which a save writes.
    std::vector<std::pair<QMdiSubWindow*, IDocumentView*>> windows;
    bool closing = false;  // the user has already answered for this document
};

CDocTemplate::Prompts& CDocTemplate::GetPrompts() {
    static Prompts prompts = DefaultPrompts();
    return prompts;
}

void CDocTemplate::ResetPrompts() { GetPrompts() = DefaultPrompts(); }

CDocTemplate::CDocTemplate(CMainFrame& frame) : QObject(nullptr), m_frame(frame) {}

CDocTemplate::~CDocTemplate() {
    // Windows still open at this point go without a question (the frame asked).
    CloseAllDocuments();
}

void CDocTemplate::SetViewFactory(ViewFactory factory) { Factory() = std::move(factory); }
bool CDocTemplate::HasViewFactory() { return static_cast<bool>(Factory()); }

CDocTemplate::Record* CDocTemplate::RecordOf(const CTolvaneDoc* doc) const {
    for (const auto& r : m_records)
        if (r->doc.get() == doc) return r.get();
    return nullptr;
}

CDocTemplate::Record* CDocTemplate::RecordOfWindow(QMdiSubWindow* window) const {
    for (const auto& r : m_records)
        for (const auto& w : r->windows)
            if (w.first == window) return r.get();
    return nullptr;
}

IDocumentView* CDocTemplate::ViewOf(QMdiSubWindow* window) const {
    for (const auto& r : m_records)
        for (const auto& w : r->windows)
            if (w.first == window) return w.second;
    return nullptr;
}

QMdiSubWindow* CDocTemplate::CreateWindowFor(Record& record) {
    if (!Factory()) return nullptr;
    auto* frame = new CChildFrame;
    frame->setAttribute(Qt::WA_DeleteOnClose);
    IDocumentView* view = Factory()(*record.doc, frame);
    if (!view || !view->GetWidget()) {
        delete frame;
        return nullptr;
    }
    frame->setWidget(view->GetWidget());
    frame->installEventFilter(this);
    record.windows.emplace_back(frame, view);
    connect(frame, &QObject::destroyed, this, &CDocTemplate::WindowDestroyed);
    m_frame.GetMdiArea()->addSubWindow(frame);
    UpdateTitles(record);
    view->OnInitialUpdate();
    // Tabbed documents fill the document area; without a window manager
    // nothing else would maximise them.
    frame->showMaximized();
    m_frame.MDIActivate(frame);
    m_frame.RefreshDocumentTabs();
    emit documentsChanged();
    return frame;
}

void CDocTemplate::UpdateTitles(Record& record) {
    const QString title = record.doc->GetTitle();
    const bool several = record.windows.size() > 1;
    for (std::size_t i = 0; i < record.windows.size(); ++i) {
        QMdiSubWindow* w = record.windows[i].first;
        w->setWindowTitle(several ? QStringLiteral("%1:%2[*]").arg(title).arg(i + 1) : title + "[*]");
        w->setWindowModified(record.doc->IsModified());
    }
}

CDocTemplate::Record* CDocTemplate::Adopt(std::unique_ptr<CTolvaneDoc> doc) {
    auto record = std::make_unique<Record>();
    record->doc = std::move(doc);
    CTolvaneDoc* raw = record->doc.get();
    auto retitle = [this, raw]() {
        if (Record* r = RecordOf(raw)) UpdateTitles(*r);
    };
    connect(raw, &CTolvaneDoc::modifiedChanged, this, retitle);
    connect(raw, &CTolvaneDoc::titleChanged, this, retitle);
    m_records.push_back(std::move(record));
    Record* r = m_records.back().get();
    if (!CreateWindowFor(*r)) {
        m_records.pop_back();
        return nullptr;
    }
    return r;
}

CTolvaneDoc* CDocTemplate::OpenNewDocument() {
    auto doc = std::make_unique<CTolvaneDoc>();
    if (!doc->OnNewDocument()) return nullptr;
    doc->SetTitle(QStringLiteral("%1%2").arg(QString::fromLatin1(tolvane_doc::kFileNewName)).arg(++m_untitledCount));
    Record* r = Adopt(std::move(doc));
    return r ? r->doc.get() : nullptr;
}

CTolvaneDoc* CDocTemplate::OpenDocumentFile(const QString& path) {
    const QString wanted = Canonical(path);
    for (const auto& r : m_records) {
        if (!r->doc->GetPathName().isEmpty() && Canonical(r->doc->GetPathName()) == wanted &&
            !r->windows.empty()) {
            m_frame.MDIActivate(r->windows.front().first);
            if (CRecentFileList* recent = RecentFiles()) recent->Add(r->doc->GetPathName());
            emit documentsChanged();
            return r->doc.get();
        }
    }
    auto doc = std::make_unique<CTolvaneDoc>();
    QString error;
    if (!doc->Load(path, &error)) {
        GetPrompts().showError(&m_frame, error.isEmpty() ? tr("Unable to open %1.").arg(path) : error);
        if (CRecentFileList* recent = RecentFiles()) recent->Remove(path);
        emit documentsChanged();
        return nullptr;
    }
    Record* r = Adopt(std::move(doc));
    if (!r) return nullptr;
    if (CRecentFileList* recent = RecentFiles()) recent->Add(r->doc->GetPathName());
    emit documentsChanged();
    return r->doc.get();
}

bool CDocTemplate::OpenNewWindow() {
    Record* r = RecordOfWindow(m_frame.MDIGetActive());
    return r && CreateWindowFor(*r);
}

QString CDocTemplate::FirstSaveFolder() {
    // The program runs in its read-only data folder: a new list goes where the
    // last one was, or into the user's documents, never into the current folder.
    if (CRecentFileList* recent = RecentFiles()) {
        for (const QString& last : recent->GetPaths()) {
            const QFileInfo folder(QFileInfo(last).absolutePath());
            if (folder.isDir() && folder.isWritable()) return folder.absoluteFilePath();
        }
    }
    for (const QString& candidate : {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                     QStandardPaths::writableLocation(QStandardPaths::HomeLocation)}) {
        const QFileInfo folder(candidate);
        if (!candidate.isEmpty() && folder.isDir() && folder.isWritable()) return folder.absoluteFilePath();
    }
    return QDir::homePath();
}

bool CDocTemplate::SaveRecord(Record& record, bool askForName) {
    CTolvaneDoc& doc = *record.doc;
    QString path = doc.GetPathName();
    if (askForName || path.isEmpty()) {
        const QString folder = path.isEmpty() ? FirstSaveFolder() : QFileInfo(path).absolutePath();
        QString name = doc.GetTitle();
        if (!name.endsWith(QLatin1String(tolvane_doc::kDefaultExtension), Qt::CaseInsensitive))
            name += QLatin1String(tolvane_doc::kDefaultExtension);
        path = GetPrompts().saveFileName(&m_frame, QDir(folder).filePath(name));
        if (path.isEmpty()) return false;
        // A name typed without an extension gets the document type's.
        if (QFileInfo(path).suffix().isEmpty()) path += QLatin1String(tolvane_doc::kDefaultExtension);
    }
    QString error;
    CTolvaneDoc::SaveResult result = doc.SaveIfUnchanged(path, &error);
    if (result == CTolvaneDoc::SaveResult::ChangedOnDisk) {
        switch (GetPrompts().askChangedOnDisk(&m_frame, path)) {
        case ChangedAnswer::Reload:
            return ReloadRecord(record);
        case ChangedAnswer::Overwrite:
            result = doc.Save(path, &error) ? CTolvaneDoc::SaveResult::Saved : CTolvaneDoc::SaveResult::Failed;
            break;
        case ChangedAnswer::Cancel:
            return false;
        }
    }
    if (result != CTolvaneDoc::SaveResult::Saved) {
        GetPrompts().showError(&m_frame, error.isEmpty() ? tr("Unable to save %1.").arg(path) : error);
        return false;
    }
    if (CRecentFileList* recent = RecentFiles()) recent->Add(doc.GetPathName());
    UpdateTitles(record);
    emit documentsChanged();
    return true;
}

bool CDocTemplate::ReloadRecord(Record& record) {
    QString error;
    if (!record.doc->Reload(&error)) {
        GetPrompts().showError(&m_frame, error);
        return false;
    }
    // The edits on the undo stack were made to the entries just replaced.
    for (QUndoStack* stack : record.doc->findChildren<QUndoStack*>()) {
        stack->clear();
        stack->setClean();
    }
    record.doc->SetModifiedFlag(false);
    UpdateTitles(record);
    emit documentsChanged();
    // The list on disk is what the user now sees; the save they asked for did not happen.
    return false;
}

bool CDocTemplate::SaveActive(bool askForName) {
    Record* r = RecordOfWindow(m_frame.MDIGetActive());
    return r && SaveRecord(*r, askForName);
}

bool CDocTemplate::OfferToSave(Record& record) {
    if (!record.doc->IsModified()) return true;
    switch (GetPrompts().askToSave(&m_frame, record.doc->GetTitle())) {
    case SaveAnswer::Save:
        return SaveRecord(record, false);
    case SaveAnswer::Discard:
        return true;
    case SaveAnswer::Cancel:
        break;
    }
    return false;
}

void CDocTemplate::CloseActive() {
    Record* r = RecordOfWindow(m_frame.MDIGetActive());
    if (!r || !OfferToSave(*r)) return;
    r->closing = true;
    const auto windows = r->windows;
    for (const auto& w : windows) w.first->close();
}

bool CDocTemplate::SaveAllModified() {
    std::vector<Record*> answered;
    for (const auto& r : m_records) {
        if (r->closing) continue;
        if (!OfferToSave(*r)) {
            // The exit is off: lists answered with "No" are asked again next time.
            for (Record* a : answered) a->closing = false;
            return false;
        }
        r->closing = true;
        answered.push_back(r.get());
    }
    return true;
}

void CDocTemplate::CloseAllDocuments() {
    for (const auto& r : m_records) r->closing = true;
    std::vector<QMdiSubWindow*> windows;
    for (const auto& r : m_records)
        for (const auto& w : r->windows) windows.push_back(w.first);
    // Deleting the window deletes its view; WindowDestroyed then drops the document.
    for (QMdiSubWindow* w : windows) delete w;
}

bool CDocTemplate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close) {
        auto* window = qobject_cast<QMdiSubWindow*>(watched);
        Record* r = window ? RecordOfWindow(window) : nullptr;
        // Closing the last window of a modified document asks first.
        if (r && !r->closing && r->windows.size() == 1 && !OfferToSave(*r)) {
            event->ignore();
            return true;
        }
        if (r && r->windows.size() == 1) r->closing = true;
    }
    return QObject::eventFilter(watched, event);
}

void CDocTemplate::WindowDestroyed(QObject* window) {
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        Record& r = **it;
        const auto before = r.windows.size();
        std::erase_if(r.windows, [window](const auto& w) { return w.first == window; });
        if (r.windows.size() == before) continue;
        if (r.windows.empty()) {
            // The view is gone with its window; now the document may go.
            std::unique_ptr<Record> dead = std::move(*it);
            m_records.erase(it);
        } else {
            UpdateTitles(r);
        }
        m_frame.RefreshDocumentTabs();
        emit documentsChanged();
        return;
    }
}

CTolvaneDoc* CDocTemplate::GetActiveDocument() const {
    Record* r = RecordOfWindow(m_frame.MDIGetActive());
    return r ? r->doc.get() : nullptr;
}

IDocumentView* CDocTemplate::GetActiveView() const { return ViewOf(m_frame.MDIGetActive()); }

int CDocTemplate::GetDocumentCount() const { return static_cast<int>(m_records.size()); }

QString CDocTemplate::GetTitle(const CTolvaneDoc* doc) const {
    const Record* r = RecordOf(doc);
    return r ? r->doc->GetTitle() : QString();
}

QString CDocTemplate::GetPath(const CTolvaneDoc* doc) const {
    const Record* r = RecordOf(doc);
    return r ? r->doc->GetPathName() : QString();
}
