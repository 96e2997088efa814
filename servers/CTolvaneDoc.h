// One server list document: the entries of the "*.srt" file it was opened from,
// its path, title and modified flag. No window: the window program's frame and
// view use it, and the command line can too.
//
// How the window program uses it:
// - The frame (document template) creates one per document window. File > New:
//   OnNewDocument(), then SetTitle("Tolvane1", ...). File > Open: Load(path, &error);
//   on false show the error and discard the document (it is unchanged).
// - The document owns the entries. Every view of it (Window > New Window makes
//   more) shows Services() and follows serviceInserted, serviceChanged,
//   serviceRemoved and servicesReordered; a view changes the entries only
//   through InsertService, ReplaceService, RemoveService and ReorderServices
//   (the window program does so through its undo stack,
//   servers/view/ServerListEdits.h), so all views show, and Save writes, the
//   same entries.
// - Adding, editing, deleting, checking and reordering servers mark the
//   document modified (the undo stack does it); filling in a tested server's
//   address, service and port does not. The frame offers to save before
//   closing when IsModified(), and listens to modifiedChanged to mark the
//   window caption.
// - Save writes a temporary file beside the target and renames it over the old
//   one, so a failed save leaves the old file as it was. It holds the list's
//   lock (servers/ListLock.h) while it writes, as `tolvane-cli add` does.
// - Before saving over its own file the frame calls SaveIfUnchanged: when the
//   file was changed on disk since it was read (another program saved it), it
//   writes nothing and the frame asks whether to reload, overwrite or cancel.
// - Load reads only a regular file of at most wholeFile::kListByteLimit bytes:
//   a FIFO, device or directory is refused at once, with its kind named.
//
// Save writes Services(), or the rows of a row source when one is installed (a
// caller that keeps its own rows); SaveRows writes given rows without a document.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <optional>
#include <cstdint>
#include <functional>
#include <vector>

#include "servers/CTCPService.h"
#include "servers/WholeFile.h"

// The document type as the file dialogs and the frame describe it.
namespace tolvane_doc {
inline constexpr const char* kTemplateString =
    "\n\nTolvane\nTolvane Files (*.srt)\n.srt\nTolvaneInfo.Document\nTolvaneInfoApp.Document";
inline constexpr const char* kFileNewName = "Tolvane";             // "Tolvane1", "Tolvane2", ...
inline constexpr const char* kFilterName = "Tolvane Files (*.srt)";
inline constexpr const char* kFilterPattern = "*.srt";
inline constexpr const char* kDefaultExtension = ".srt";
inline constexpr const char* kFileTypeId = "TolvaneInfo.Document";
inline constexpr const char* kFileTypeName = "TolvaneInfoApp.Document";
// How long a save waits for another writer of the same list to finish.
inline constexpr std::chrono::milliseconds kWriterPatience{5000};
}  // namespace tolvane_doc

class CTolvaneDoc : public QObject {
    Q_OBJECT
public:
    using EntryKey = std::uint64_t;
    using RowSource = std::function<std::vector<CTCPService>()>;

    explicit CTolvaneDoc(QObject* parent = nullptr);
    ~CTolvaneDoc() override;

    // A new, empty document: no entries, no path, not modified.
    bool OnNewDocument();

    // Reads a "*.srt" file. On success the entries, path and title are replaced and
    // the document is unmodified. On failure nothing changes and *error (if given)
    // says why in the user's words, naming the file.
    bool Load(const QString& path, QString* error = nullptr);

    // Writes the rows of the row source (or Services() without one) to path,
    // atomically. On success path and title follow it and the flag clears.
    bool Save(const QString& path, QString* error = nullptr);

    enum class SaveResult { Saved, Failed, ChangedOnDisk };
    // Save, except that when path is this document's own file and it changed
    // on disk since it was read or saved, nothing is written (ChangedOnDisk).
    // The look and the write are under one lock.
    SaveResult SaveIfUnchanged(const QString& path, QString* error = nullptr);

    // True when the document's file is no longer the one it read or wrote last
    // (replaced, rewritten); false for a new document or a file since removed.
    bool ChangedOnDisk() const;

    // Reads the document's own file again: every view is told of the entries
    // leaving and coming, and the document is unmodified. On failure nothing
    // changes and *error says why.
    bool Reload(QString* error = nullptr);

    // Writes the given rows to path atomically; touches no document and takes
    // no lock (a read-modify-write holds the ListLock around it).
    static bool SaveRows(const QString& path, const std::vector<CTCPService>& rows,
                         QString* error = nullptr);

    // The entries in display order: what the file held, as edited since.
    const std::vector<CTCPService>& Services() const { return m_services; }
    // For a caller without a view (the command line, a view not yet made) that
    // edits entries itself; no signal tells anyone.
    std::vector<CTCPService>& MutableServices() { return m_services; }

    // Entry changes the views follow. An index out of range is clamped (insert)
    // or ignored. None of them touches the modified flag.
    // key: the entry's identity (0: a new one); ReplaceService without one
    // keeps the entry's own (a test filling in address, service and port).
    void InsertService(int index, const CTCPService& service, EntryKey key = 0);
    void ReplaceService(int index, const CTCPService& service);
    void ReplaceService(int index, const CTCPService& service, EntryKey key);
    void RemoveService(int index);
    // Puts the entries in the order of keys, which must name every entry once
    // (false, and nothing changes, when they do not); each keeps its key.
    bool ReorderServices(const std::vector<EntryKey>& keys);
    // The entries' keys in their order.
    std::vector<EntryKey> Keys() const;
    int ServiceCount() const { return static_cast<int>(m_services.size()); }

    // Every entry has a key of its own that no other entry of the document ever
    // has: what a test's results belong to. It stays with the entry wherever it
    // moves and while a test fills it in; an edit of the server gives it a new
    // one (the old version keeps the old key, so undo brings back the entry
    // together with its results). 0 for an index out of range.
    EntryKey KeyAt(int index) const;
    EntryKey NewKey() { return m_nextKey++; }

    void SetRowSource(RowSource source) { m_rowSource = std::move(source); }
    bool HasRowSource() const { return static_cast<bool>(m_rowSource); }

    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified = true);

    // The full path of the file, empty until loaded or saved.
    const QString& GetPathName() const { return m_path; }
    // The file name of the path, or the title the frame gave a new document.
    const QString& GetTitle() const { return m_title; }
    void SetTitle(const QString& title);

signals:
    void serviceInserted(int index);
    void serviceChanged(int index);
    void serviceRemoved(int index);
    // The same entries stand in another order (ReorderServices).
    void servicesReordered();
    void modifiedChanged(bool modified);
    void titleChanged(const QString& title);

private:
    void SetPath(const QString& path);
    SaveResult SaveLocked(const QString& path, QString* error, bool refuseChanged);
    // Reads and parses a list; nothing is touched.
    static bool WriteRows(const QString& path, const std::vector<CTCPService>& rows, QString* error,
                          wholeFile::Stamp* stamp);
    static bool Read(const QString& path, std::vector<CTCPService>& services, wholeFile::Stamp& stamp,
                     QString* error);

    // The keys are kept beside the entries; entries added through
    // MutableServices() get theirs when first asked for.
    void SyncKeys() const;

    std::vector<CTCPService> m_services;
    mutable std::vector<EntryKey> m_keys;
    mutable EntryKey m_nextKey = 1;
    RowSource m_rowSource;
    QString m_path;
    QString m_title;
    std::optional<wholeFile::Stamp> m_stamp;  // the file as last read or written
    bool m_modified = false;
};
