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
    m_paths.removeAll(full);
    m_paths.prepend(full);
    while (m_paths.size() > m_size) m_paths.removeLast();
}

void CRecentFileList::Remove(const QString& path) { m_paths.removeAll(Absolute(path)); }

void CRecentFileList::ReadList(QSettings& store) {
    m_paths.clear();
    store.beginGroup(kSection);
    for (int i = 0; i < m_size; ++i) {
        const QString path = store.value(EntryName(i)).toString();
        if (!path.isEmpty() && !m_paths.contains(path)) m_paths.push_back(path);
    }
    store.endGroup();
}

void CRecentFileList::WriteList(QSettings& store) const {
    store.beginGroup(kSection);
    store.remove(QString());
    for (int i = 0; i < m_paths.size(); ++i) store.setValue(EntryName(i), m_paths[i]);
    store.endGroup();
    store.sync();
}
