#include "app/CRecentFileList.h"

#include <QFileInfo>
#include <QSettings>

namespace {
QString EntryName(int index) { return QStringLiteral("File%1").arg(index + 1); }
QString Absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }
}  // namespace

CRecentFileList::CRecentFileList(int size) : m_size(size) {}

void CRecentFileList::Add(const QString& path) {
    if (path.isEmpty()) return;
    const QString full = Absolute(path);
    QStringList paths = m_paths;
    paths.removeAll(full);
    paths.prepend(full);
    while (paths.size() > m_size) paths.removeLast();
    SetPaths(std::move(paths));
}

void CRecentFileList::Remove(const QString& path) {
    QStringList paths = m_paths;
    paths.removeAll(Absolute(path));
    SetPaths(std::move(paths));
}

void CRecentFileList::ReadList(QSettings& store) {
    QStringList paths;
    store.beginGroup(kSection);
    for (int i = 0; i < m_size; ++i) {
        const QString path = store.value(EntryName(i)).toString();
        if (!path.isEmpty() && !paths.contains(path)) paths.push_back(path);
    }
    store.endGroup();
    SetPaths(std::move(paths));
}

void CRecentFileList::SetPaths(QStringList paths) {
    if (paths == m_paths) return;
    m_paths = std::move(paths);
    emit changed();
}

void CRecentFileList::WriteList(QSettings& store) const {
    store.beginGroup(kSection);
    store.remove(QString());
    for (int i = 0; i < m_paths.size(); ++i) store.setValue(EntryName(i), m_paths[i]);
    store.endGroup();
    store.sync();
}
