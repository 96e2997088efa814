#include "servers/CTolvaneDoc.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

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

bool CTolvaneDoc::Load(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot open \"%1\": %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
        return false;
    }
    std::vector<CTCPService> services;
    try {
        services = srt::parse(bytes);
    } catch (const srt::FormatError& e) {
        // The entries read so far are dropped with the local vector: all or nothing.
        setError(error, QStringLiteral("\"%1\" is not a Tolvane server list: %2.")
                            .arg(path, QString::fromUtf8(e.what())));
        return false;
    }
    m_services = std::move(services);
    m_keys.clear();  // other entries: keys of their own
    SetPath(path);
    SetModifiedFlag(false);
    return true;
}

bool CTolvaneDoc::SaveRows(const QString& path, const std::vector<CTCPService>& rows, QString* error) {
    // QSaveFile writes a temporary file beside the target and renames it over the
    // old one only once everything is on disk: a failure leaves the old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("Cannot save \"%1\": %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = srt::serialize(rows);
    if (file.write(bytes) != bytes.size()) {
        setError(error, QStringLiteral("Cannot save \"%1\": %2").arg(path, file.errorString()));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        setError(error, QStringLiteral("Cannot save \"%1\": %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool CTolvaneDoc::Save(const QString& path, QString* error) {
    const std::vector<CTCPService> rows = m_rowSource ? m_rowSource() : m_services;
    if (!SaveRows(path, rows, error)) return false;
    SetPath(path);
    SetModifiedFlag(false);
    return true;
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
