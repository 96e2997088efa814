// The multiple-document template: one CTolvaneDoc per server list, shown in a
// CChildFrame whose content is the document's view. The server list view
// plugs in through SetViewFactory (main.cpp registers CTolvaneView); the
// template owns documents, makes their windows, and carries New, Open, Save,
// Save As, Close and the offer to save a modified list.
//
// Ownership: the child frame (a QMdiSubWindow inside the main frame's
// document area) owns the view's widget; the template owns the document and
// deletes it only after the last window on it is gone, so a view may use its
// document until its own destructor has finished.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "shell/DocumentView.h"

class QWidget;
class QMdiSubWindow;
class CMainFrame;
class CTolvaneDoc;

class CDocTemplate : public QObject {
    Q_OBJECT
public:
    explicit CDocTemplate(CMainFrame& frame);
    ~CDocTemplate() override;

    static void SetViewFactory(ViewFactory factory);
    static bool HasViewFactory();

    // The questions the template puts to the user; tests replace them.
    enum class SaveAnswer { Save, Discard, Cancel };
    enum class ChangedAnswer { Reload, Overwrite, Cancel };
    struct Prompts {
        std::function<SaveAnswer(QWidget* parent, const QString& title)> askToSave;
        // The list's file was changed on disk since it was read: what a save does.
        std::function<ChangedAnswer(QWidget* parent, const QString& path)> askChangedOnDisk;
        std::function<QString(QWidget* parent)> openFileName;                        // empty: cancelled
        std::function<QString(QWidget* parent, const QString& proposed)> saveFileName;  // empty: cancelled
        std::function<void(QWidget* parent, const QString& text)> showError;
    };
    static Prompts& GetPrompts();
    static void ResetPrompts();

    // A new, empty document in a new window. Null when no window could be made.
    CTolvaneDoc* OpenNewDocument();
    // Opens path (or activates its window when it is open already). On failure
    // tells the user, drops the path from the recent list and returns null.
    CTolvaneDoc* OpenDocumentFile(const QString& path);
    // Another window on the active document ("&New Window").
    bool OpenNewWindow();

    // The commands of the active document window.
    bool SaveActive(bool askForName);
    void CloseActive();
    // Offers to save every modified document; false when the user cancels.
    bool SaveAllModified();
    // Closes every window without asking (after SaveAllModified).
    void CloseAllDocuments();

    CTolvaneDoc* GetActiveDocument() const;
    IDocumentView* GetActiveView() const;
    IDocumentView* ViewOf(QMdiSubWindow* window) const;
    int GetDocumentCount() const;
    QString GetTitle(const CTolvaneDoc* doc) const;
    QString GetPath(const CTolvaneDoc* doc) const;

signals:
    void documentsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Record;
    Record* Adopt(std::unique_ptr<CTolvaneDoc> doc);
    Record* RecordOf(const CTolvaneDoc* doc) const;
    Record* RecordOfWindow(QMdiSubWindow* window) const;
    QMdiSubWindow* CreateWindowFor(Record& record);
    bool SaveRecord(Record& record, bool askForName);
    // Reads the record's file again in place of its entries (the answer Reload).
    bool ReloadRecord(Record& record);
    // Where Save As starts for a list that has no file yet.
    QString FirstSaveFolder();
    bool OfferToSave(Record& record);
    void WindowDestroyed(QObject* window);
    void UpdateTitles(Record& record);

    CMainFrame& m_frame;
    std::vector<std::unique_ptr<Record>> m_records;
    int m_untitledCount = 0;
};
