// Saving a list that another program changed on disk since the window read it:
// the window asks (reload, overwrite, cancel) in a real message box, and each
// answer does what it says to the window and to the file.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QMdiSubWindow>
#include <QTimer>

#include "AppFixture.h"
#include "app/CMainFrame.h"
#include "app/FrameViewHost.h"
#include "servers/CTolvaneDoc.h"
#include "servers/SrtFormat.h"
#include "servers/view/CTolvaneView.h"
#include "shell/Resource.h"
#include "traceview/CTraceResultListCtrl.h"

namespace {

class ChangedOnDiskTest : public AppTest {};

const std::vector<CTCPService> kRead = {
    {true, "web1", "10.0.0.5", "http", "80"},
    {true, "mail", "10.0.0.6", "smtp", "25"},
};
// What another program saved over the list meanwhile.
const std::vector<CTCPService> kOnDisk = {
    {true, "db", "10.0.0.7", "postgresql", "5432"},
};

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Presses the button with this text in the first message box that comes up,
// keeping its text.
class BoxAnswer {
public:
    explicit BoxAnswer(QString button) : m_button(std::move(button)) {
        m_poll.setInterval(20);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || seen) return;
            seen = true;
            text = box->text() + "\n" + box->informativeText();
            for (QAbstractButton* b : box->buttons())
                if (b->text().remove('&') == m_button) QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
        });
        m_poll.start();
    }
    bool seen = false;
    QString text;

private:
    QString m_button;
    QTimer m_poll;
};

TEST_F(ChangedOnDiskTest, SavingOverAChangedListAsksFirst) {
    struct Case {
        const char* button;
        bool saved;                          // what SaveActive returns
        std::vector<CTCPService> fileAfter;  // the list on disk after the answer
        std::vector<CTCPService> rowsAfter;  // the window's rows after it
        bool modifiedAfter;
    };
    std::vector<CTCPService> edited = kRead;
    edited.erase(edited.begin() + 1);
    const Case cases[] = {
        {"Cancel", false, kOnDisk, edited, true},
        {"Overwrite", true, edited, edited, false},
        {"Reload", false, kOnDisk, kOnDisk, false},
    };
    RegisterServerListView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const QString list = WriteList("shared.srt", kRead);
        ASSERT_TRUE(Start({list}));
        CMainFrame* frame = m_app->GetMainFrame();
        auto* view = dynamic_cast<CTolvaneView*>(m_app->GetDocTemplate()->GetActiveView());
        ASSERT_NE(view, nullptr);
        view->GetList()->SelectRow(1);
        commands::send(ids::kDeleteServer);
        ASSERT_EQ(view->GetRows(), edited);

        // Another program saves the list (a new file renamed over it, as every writer here does).
        QString error;
        ASSERT_TRUE(CTolvaneDoc::SaveRows(list, kOnDisk, &error)) << error.toStdString();

        BoxAnswer answer(QString::fromLatin1(c.button));
        EXPECT_EQ(m_app->GetDocTemplate()->SaveActive(false), c.saved);
        EXPECT_TRUE(answer.seen);
        EXPECT_TRUE(answer.text.contains("changed on disk")) << answer.text.toStdString();
        EXPECT_EQ(bytesOf(list), srt::serialize(c.fileAfter));
        EXPECT_EQ(view->GetRows(), c.rowsAfter);
        EXPECT_EQ(frame->MDIGetActive()->isWindowModified(), c.modifiedAfter);
        EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();

        // Once settled, a save goes through without a question.
        if (!c.modifiedAfter) {
            BoxAnswer none(QStringLiteral("Cancel"));
            view->GetList()->SelectRow(0);
            commands::send(ids::kDeleteServer);
            EXPECT_EQ(m_app->GetDocTemplate()->SaveActive(false), true);
            EXPECT_FALSE(none.seen);
        }
        m_answer = CDocTemplate::SaveAnswer::Discard;
        Exit();
        m_app.reset();
    }
}

}  // namespace
