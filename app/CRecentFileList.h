// The recent-file list: at most four paths, the most recent first, kept in the
// settings store under "Recent File List" as "File1".."File4". Every change
// is told by changed(), so menus that show the list follow it at once.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QSettings;

class CRecentFileList : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSection = "Recent File List";

    explicit CRecentFileList(int size);

    // Puts path first (as an absolute path), dropping an older entry of it and
    // whatever falls off the end.
    void Add(const QString& path);
    void Remove(const QString& path);
    QStringList GetPaths() const { return m_paths; }
    int GetSize() const { return m_size; }

    void ReadList(QSettings& store);
    void WriteList(QSettings& store) const;

signals:
    void changed();

private:
    void SetPaths(QStringList paths);

    int m_size;
    QStringList m_paths;
};
