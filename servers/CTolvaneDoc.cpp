#include "servers/CTolvaneDoc.h"

#include <QFileInfo>
#include <algorithm>
#include <unordered_map>

#include "servers/ListLock.h"
#include "servers/SrtFormat.h"

namespace {

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

}  // namespace

CTolvaneDoc::CTolvaneDoc(QObject* parent) : QObject(parent) {}

CTolvaneDoc::~CTolvaneDoc() = default;

bool CTolvaneDoc::OnNewDocument() {
    m_services.clear();
    m_keys.clear();
    SetPath(QString());
    SetModifiedFlag(false);
    return true;
}

bool CTolvaneDoc::Read(const QString& path, std::vector<CTCPService>& services, wholeFile::Stamp& stamp,
                       QString* error) {
    std::string bytes;
    if (const auto why = wholeFile::readRegular(path.toStdString(), wholeFile::kListByteLimit, bytes, &stamp)) {
        setError(error, QStringLiteral("Cannot open \"%1\": %2").arg(path, QString::fromStdString(*why)));
        return false;
    }
    try {
        services = srt::parse(QByteArray::fromStdString(bytes));
    } catch (const srt::FormatError& e) {
        // The entries read so far are dropped with the local vector: all or nothing.
        setError(error, QStringLiteral("\"%1\" is not a Tolvane server list: %2.")
                            .arg(path, QString::fromUtf8(e.what())));
        return false;
    }
    return true;
}

bool CTolvaneDoc::Load(const QString& path, QString* error) {
    std::vector<CTCPService> services;
    wholeFile::Stamp stamp;
    if (!Read(path, services, stamp, error)) return false;
    m_services = std::move(services);
    m_stamp = stamp;
    m_keys.clear();  // other entries: keys of their own
    SetPath(path);
    SetModifiedFlag(false);
    return true;
}

bool CTolvaneDoc::Reload(QString* error) {
    std::vector<CTCPService> services;
    wholeFile::Stamp stamp;
    if (m_path.isEmpty() || !Read(m_path, services, stamp, error)) return false;
    // Through the entry changes, so every view follows.
    while (!m_services.empty()) RemoveService(ServiceCount() - 1);
    for (const CTCPService& s : services) InsertService(ServiceCount(), s);
    m_stamp = stamp;
    SetModifiedFlag(false);
    return true;
}

bool CTolvaneDoc::ChangedOnDisk() const {
    if (m_path.isEmpty() || !m_stamp) return false;
    const auto now = wholeFile::stampOf(m_path.toStdString());
    return now && *now != *m_stamp;
}

bool CTolvaneDoc::SaveRows(const QString& path, const std::vector<CTCPService>& rows, QString* error) {
    return WriteRows(path, rows, error, nullptr);
}

bool CTolvaneDoc::WriteRows(const QString& path, const std::vector<CTCPService>& rows, QString* error,
                            wholeFile::Stamp* stamp) {
    const QByteArray bytes = srt::serialize(rows);
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (const auto why = wholeFile::writeWhole(path.toStdString(), text, stamp)) {
        setError(error, QStringLiteral("Cannot save \"%1\": %2").arg(path, QString::fromStdString(*why)));
        return false;
    }
    return true;
}

CTolvaneDoc::SaveResult CTolvaneDoc::SaveLocked(const QString& path, QString* error, bool refuseChanged) {
    ListLock lock;
    if (const auto why = lock.acquire(path.toStdString(), tolvane_doc::kWriterPatience)) {
        setError(error, QStringLiteral("Cannot save \"%1\": %2").arg(path, QString::fromStdString(*why)));
        return SaveResult::Failed;
    }
    const bool ownFile = !m_path.isEmpty() && QFileInfo(path).absoluteFilePath() == m_path;
    if (refuseChanged && ownFile && ChangedOnDisk()) return SaveResult::ChangedOnDisk;
    wholeFile::Stamp stamp;
    if (!WriteRows(path, m_rowSource ? m_rowSource() : m_services, error, &stamp)) return SaveResult::Failed;
    m_stamp = stamp;
    SetPath(path);
    SetModifiedFlag(false);
    return SaveResult::Saved;
}

bool CTolvaneDoc::Save(const QString& path, QString* error) {
    return SaveLocked(path, error, false) == SaveResult::Saved;
}

CTolvaneDoc::SaveResult CTolvaneDoc::SaveIfUnchanged(const QString& path, QString* error) {
    return SaveLocked(path, error, true);
}

void CTolvaneDoc::InsertService(int index, const CTCPService& service, EntryKey key) {
    SyncKeys();
    index = std::clamp(index, 0, ServiceCount());
    m_services.insert(m_services.begin() + index, service);
    m_keys.insert(m_keys.begin() + index, key ? key : NewKey());
    emit serviceInserted(index);
}

void CTolvaneDoc::ReplaceService(int index, const CTCPService& service) { ReplaceService(index, service, KeyAt(index)); }

void CTolvaneDoc::ReplaceService(int index, const CTCPService& service, EntryKey key) {
    if (index < 0 || index >= ServiceCount()) return;
    SyncKeys();
    const auto i = static_cast<std::size_t>(index);
    if (m_services[i] == service && m_keys[i] == key) return;
    m_services[i] = service;
    m_keys[i] = key ? key : NewKey();
    emit serviceChanged(index);
}

void CTolvaneDoc::RemoveService(int index) {
    if (index < 0 || index >= ServiceCount()) return;
    SyncKeys();
    m_services.erase(m_services.begin() + index);
    m_keys.erase(m_keys.begin() + index);
    emit serviceRemoved(index);
}

bool CTolvaneDoc::ReorderServices(const std::vector<EntryKey>& keys) {
    SyncKeys();
    if (keys.size() != m_keys.size()) return false;
    std::unordered_map<EntryKey, std::size_t> indexOf;
    for (std::size_t i = 0; i < m_keys.size(); ++i) indexOf[m_keys[i]] = i;
    std::vector<CTCPService> services;
    services.reserve(keys.size());
    for (EntryKey key : keys) {
        const auto it = indexOf.find(key);
        if (it == indexOf.end()) return false;  // unknown, or named twice
        services.push_back(m_services[it->second]);
        indexOf.erase(it);
    }
    if (keys == m_keys) return true;
    m_services = std::move(services);
    m_keys = keys;
    emit servicesReordered();
    return true;
}

std::vector<CTolvaneDoc::EntryKey> CTolvaneDoc::Keys() const {
    SyncKeys();
    return m_keys;
}

void CTolvaneDoc::SyncKeys() const {
    if (m_keys.size() > m_services.size()) m_keys.clear();
    while (m_keys.size() < m_services.size()) m_keys.push_back(m_nextKey++);
}

CTolvaneDoc::EntryKey CTolvaneDoc::KeyAt(int index) const {
    if (index < 0 || index >= ServiceCount()) return 0;
    SyncKeys();
    return m_keys[static_cast<std::size_t>(index)];
}

void CTolvaneDoc::SetModifiedFlag(bool modified) {
    if (m_modified == modified) return;
    m_modified = modified;
    emit modifiedChanged(modified);
}

void CTolvaneDoc::SetTitle(const QString& title) {
    if (m_title == title) return;
    m_title = title;
    emit titleChanged(title);
}

void CTolvaneDoc::SetPath(const QString& path) {
    m_path = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    if (!path.isEmpty()) SetTitle(QFileInfo(path).fileName());
}
