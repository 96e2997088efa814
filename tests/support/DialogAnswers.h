// Answers a test's modal dialogs as a user would, and reads files with Python,
// for the tests of File -> Export.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace testDialogs {

// Answers the modal dialogs as they come up: the save dialog with a filter and
// a file name, a message box by reading its text and pressing OK.
class DialogAnswers {
public:
    DialogAnswers(QString filter, QString path) : m_filter(std::move(filter)), m_path(std::move(path)) {
        m_poll.setInterval(20);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Answer(); });
        m_poll.start();
    }
    QString message;
    bool dialogSeen = false;

private:
    void Answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_answered) return;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            dialogSeen = true;
            // As the user would: the file type, the folder, then the name typed
            // into the name field; accepted at the next look if it held (the
            // dialog may still be loading its folder, which puts its own proposal back).
            const QFileInfo target(m_path);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            const bool held = m_typed && name && name->text() == target.fileName() &&
                              QFileInfo(dialog->directory().absolutePath()) == QFileInfo(target.absolutePath());
            if (!held && ++m_tries < 500) {
                dialog->selectNameFilter(m_filter);
                dialog->setDirectory(target.absolutePath());
                if (name) name->setText(target.fileName());
                m_typed = true;
                return;
            }
            // Queued: the dialog's own questions ("replace it?") run in a nested
            // loop, and this timer must be free to answer them.
            m_answered = dialog;
            QMetaObject::invokeMethod(dialog, m_tries >= 500 ? "reject" : "accept", Qt::QueuedConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // "Replace it?" is answered yes; anything else is what the export said.
            m_answered = box;
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                QMetaObject::invokeMethod(yes, "click", Qt::QueuedConnection);
                return;
            }
            message = box->text();
            QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
        }
    }
    QString m_filter;
    QString m_path;
    int m_tries = 0;
    bool m_typed = false;
    QPointer<QWidget> m_answered;
    QTimer m_poll;
};

// Python's reading of a file: its standard output, or the error text.
inline QString python(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("python3"), arguments);
    if (!p.waitForFinished(30000)) return QStringLiteral("python3 did not finish");
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()) +
           (p.exitCode() == 0 ? QString() : QStringLiteral("exit %1").arg(p.exitCode()));
}

}  // namespace testDialogs
