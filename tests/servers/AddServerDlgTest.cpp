// The add/edit server dialog and its completing port field, driven through
// real key and mouse events under the offscreen platform.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "servers/view/AddServerDlg.h"
#include "servers/view/CACEdit.h"
#include "servers/view/CACListWnd.h"
#include "tests/servers/QtTestApp.h"

namespace {

// Suggestions in the catalogue's shape; "hosts2-ns" .. keep many "h" entries so
// that a single letter gives more than eight matches.
QStringList sampleSuggestions() {
    return {QStringLiteral("smtp   [ 25 ]"),      QStringLiteral("http   [ 80 ]"),
            QStringLiteral("HTTPS   [ 443 ]"),    QStringLiteral("ftp   [ 21 ]"),
            QStringLiteral("http-alt   [ 8080 ]"), QStringLiteral("ssh   [ 22 ]"),
            QStringLiteral("domain   [ 53 ]"),    QStringLiteral("telnet   [ 23 ]")};
}

QStringList manyHSuggestions(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QStringLiteral("h%1   [ %2 ]").arg(i, 2, 10, QLatin1Char('0')).arg(1000 + i);
    return out;
}

class DialogTest : public ::testing::Test {
protected:
    void open(QStringList suggestions = sampleSuggestions()) {
        dlg = std::make_unique<AddServerDlg>(std::move(suggestions));
        dlg->m_host = QStringLiteral("web1");  // OK needs a host
        dlg->show();
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        port()->setFocus();
    }
    QLineEdit* port() { return dlg->PortEdit(); }
    CACListWnd* list() { return dlg->PortCompleter().List(); }
    void type(const QString& text) { QTest::keyClicks(port(), text); }
    void key(Qt::Key k) { QTest::keyClick(port(), k); }
    // The offscreen platform moves no pointer of its own: deliver the move itself.
    static void hover(QWidget* w, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton) {
        QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }

    std::unique_ptr<AddServerDlg> dlg;
};

TEST_F(DialogTest, HostFieldTakesAtMost128Characters) {
    open();
    QTest::keyClicks(dlg->HostEdit(), QString(130, QLatin1Char('a')));
    EXPECT_EQ(dlg->HostEdit()->text().size(), 128);
    dlg->accept();
    EXPECT_EQ(dlg->m_host.size(), 128);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

TEST_F(DialogTest, TypingShowsCaseInsensitivePrefixMatchesSorted) {
    open();
    struct Case {
        const char* typed;
        QStringList expected;  // empty: the drop-down is hidden
    };
    const Case cases[] = {
        {"h", {"http   [ 80 ]", "http-alt   [ 8080 ]", "HTTPS   [ 443 ]"}},
        {"H", {"http   [ 80 ]", "http-alt   [ 8080 ]", "HTTPS   [ 443 ]"}},
        {"S", {"smtp   [ 25 ]", "ssh   [ 22 ]"}},
        {"sm", {"smtp   [ 25 ]"}},
        {"q", {}},
        {"https   [ 4", {"HTTPS   [ 443 ]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        port()->clear();
        type(QString::fromUtf8(c.typed));
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(list()->isVisible());
        } else {
            ASSERT_TRUE(list()->isVisible());
            EXPECT_EQ(list()->Matches(), c.expected);
        }
    }
    // Deleting all text hides it.
    port()->clear();
    type(QStringLiteral("h"));
    ASSERT_TRUE(list()->isVisible());
    key(Qt::Key_Backspace);
    EXPECT_FALSE(list()->isVisible());
}

TEST_F(DialogTest, DropDownSitsUnderTheFieldAndShowsAtMostEightRows) {
    struct Case {
        int matches;
        int rows;
        bool scrollBar;
    };
    for (const Case c : {Case{20, 8, true}, Case{3, 3, false}, Case{8, 8, false}, Case{9, 8, true}}) {
        SCOPED_TRACE(c.matches);
        open(manyHSuggestions(c.matches));
        type(QStringLiteral("h"));
        ASSERT_TRUE(list()->isVisible());
        EXPECT_EQ(list()->RowsThatFit(), c.rows);
        EXPECT_EQ(list()->height(), c.rows * list()->RowHeight() + 2 * CACListWnd::kBorder);
        EXPECT_EQ(list()->width(), port()->width());
        EXPECT_EQ(list()->pos(), port()->mapToGlobal(QPoint(0, port()->height())));
        EXPECT_EQ(list()->ScrollBar()->isVisible(), c.scrollBar);
        if (c.scrollBar) {
            EXPECT_EQ(list()->ScrollBar()->maximum(), c.matches - c.rows);
            EXPECT_EQ(list()->ScrollBar()->pageStep(), c.rows);
        }
    }
}

TEST_F(DialogTest, NavigationKeysMoveTheSelectionAndFillTheField) {
    struct Step {
        Qt::Key key;
        int selected;
    };
    // 20 matches, 8 rows fit.
    const Step steps[] = {
        {Qt::Key_Down, 0},      {Qt::Key_Up, 19},      {Qt::Key_Down, 0},  {Qt::Key_PageDown, 8},
        {Qt::Key_PageDown, 16}, {Qt::Key_PageDown, 19}, {Qt::Key_Down, 0},  {Qt::Key_PageUp, 0},
        {Qt::Key_End, 19},      {Qt::Key_PageUp, 11},   {Qt::Key_Home, 0},  {Qt::Key_Up, 19},
    };
    open(manyHSuggestions(20));
    type(QStringLiteral("h"));
    ASSERT_TRUE(list()->isVisible());
    EXPECT_EQ(list()->SelectedIndex(), -1);
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "key " << s.key << " -> " << s.selected);
        port()->setModified(false);
        key(s.key);
        EXPECT_EQ(list()->SelectedIndex(), s.selected);
        EXPECT_EQ(port()->text(), list()->Matches().at(s.selected));
        EXPECT_EQ(port()->cursorPosition(), port()->text().size());
        EXPECT_TRUE(port()->isModified());
        // Putting the match into the field starts no new search.
        EXPECT_EQ(list()->Matches().size(), 20);
        // The selection scrolls into view (row by row for a short list).
        ASSERT_TRUE(waitFor([&] {
            return s.selected >= list()->FirstVisible() && s.selected < list()->FirstVisible() + list()->RowsThatFit();
        })) << "first visible " << list()->FirstVisible();
    }
}

TEST_F(DialogTest, EnterAndEscapeOnlyCloseTheDropDown) {
    for (Qt::Key k : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(k);
        open();
        type(QStringLiteral("https"));  // a text OK accepts: the second Return closes the dialog
        ASSERT_TRUE(list()->isVisible());
        key(k);
        EXPECT_FALSE(list()->isVisible());
        EXPECT_TRUE(dlg->isVisible()) << "the first key must not close the dialog";
        key(k);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), k == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);
    }
    // With the drop-down hidden the arrows are ordinary edit keys.
    open();
    type(QStringLiteral("8080"));
    EXPECT_FALSE(list()->isVisible());
    key(Qt::Key_Home);
    EXPECT_EQ(port()->cursorPosition(), 0);
}

// OK refuses what names no port, and an empty host, and says why in the dialog,
// which stays open; a text it accepts closes it with the port it names.
TEST_F(DialogTest, OkRefusesWhatNamesNoPortAndSaysWhy) {
    struct Case {
        const char* host;
        const char* port;
        const char* refusal;  // the start of the message; "" when OK closes the dialog
        int named;
    };
    const Case cases[] = {
        {"web1", "abc", "\"abc\" is neither a port number nor a known service name.", 0},
        {"web1", "0", "Port 0 is not a port", 0},
        {"   ", "80", "Enter a server name or IP address.", 0},
        {"  web1  ", "HTTPS", "", 443},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        open();
        const QSize before = dlg->size();
        const QImage shown = dlg->grab().toImage();
        dlg->HostEdit()->setText(QString::fromUtf8(c.host));
        port()->setText(QString::fromUtf8(c.port));
        dlg->OkButton()->click();
        if (*c.refusal) {
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_TRUE(dlg->RefusalText().startsWith(QString::fromUtf8(c.refusal))) << dlg->RefusalText().toStdString();
            EXPECT_GT(dlg->size().height(), before.height()) << "the dialog makes room for the message";
            // The picture after the refusal: as wide as before, OK and Cancel where
            // they were, whole, and drawn as they were.
            const QImage refused = dlg->grab().toImage();
            EXPECT_EQ(refused.width(), shown.width());
            for (QPushButton* button : {dlg->OkButton(), dlg->findChild<QPushButton*>(QStringLiteral("cancel"))}) {
                ASSERT_NE(button, nullptr);
                EXPECT_TRUE(button->isVisible());
                const QRect at = button->geometry();
                EXPECT_TRUE(QRect(QPoint(), refused.size()).contains(at)) << button->text().toStdString();
                EXPECT_EQ(refused.copy(at), shown.copy(at)) << button->text().toStdString();
            }
            // The message lies below every other control, inside the dialog.
            const QRect message = dlg->findChild<QLabel*>(QStringLiteral("refusal"))->geometry();
            EXPECT_TRUE(QRect(QPoint(), refused.size()).contains(message));
            EXPECT_GE(message.top(), dlg->OkButton()->geometry().bottom());
            EXPECT_GE(message.top(), port()->geometry().bottom());
            const QByteArray shots = qgetenv("TOLVANE_SHOTS");
            if (!shots.isEmpty())
                refused.save(QStringLiteral("%1/refused-%2.png").arg(QString::fromLocal8Bit(shots)).arg(&c - cases));
            continue;
        }
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(dlg->m_host, QStringLiteral("web1"));
        EXPECT_EQ(dlg->m_port, c.named);
    }
}

// The host field may bring its port along, as the command line's target does;
// the port field keeps the last word when the user typed one there.
TEST_F(DialogTest, HostFieldBringsItsPortAlong) {
    struct Case {
        const char* host;
        const char* openedWith;  // the port field's text when the dialog opens
        const char* typed;       // the port field after the user; null: left as it opened
        const char* wantHost;    // null: refused
        int wantPort;
    };
    const Case cases[] = {
        {"srv.lab:443", "", nullptr, "srv.lab", 443},
        {" srv.lab:https ", "", nullptr, "srv.lab", 443},
        {"[2001:db8:4::2]:443", "", nullptr, "2001:db8:4::2", 443},
        {"2001:db8:4::2", "", "81", "2001:db8:4::2", 81},  // an IPv6 literal's colons are its own
        {"srv.lab:443", "", "22", "srv.lab", 22},
        {"srv.lab:443", "ssh", nullptr, "srv.lab", 443},   // editing: the field still holds the row's service
        {"srv.lab:abc", "", nullptr, nullptr, 0},
        {":443", "", nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        dlg = std::make_unique<AddServerDlg>(sampleSuggestions());
        dlg->m_portText = QString::fromUtf8(c.openedWith);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->HostEdit()->setText(QString::fromUtf8(c.host));
        if (c.typed) port()->setText(QString::fromUtf8(c.typed));
        dlg->OkButton()->click();
        if (!c.wantHost) {
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_FALSE(dlg->RefusalText().isEmpty());
            continue;
        }
        ASSERT_EQ(dlg->result(), QDialog::Accepted) << dlg->RefusalText().toStdString();
        EXPECT_EQ(dlg->m_host.toStdString(), c.wantHost);
        EXPECT_EQ(dlg->m_port, c.wantPort);
    }
}

TEST_F(DialogTest, MouseSelectsAndChoosesRows) {
    open();
    type(QStringLiteral("h"));
    ASSERT_TRUE(list()->isVisible());
    const int rowH = list()->RowHeight();
    const QPoint second(20, CACListWnd::kBorder + rowH + rowH / 2);
    hover(list(), second);
    EXPECT_EQ(list()->SelectedIndex(), 1);
    EXPECT_EQ(port()->text(), QStringLiteral("h")) << "hovering only highlights";

    QTest::mouseClick(list(), Qt::LeftButton, {}, second);
    EXPECT_EQ(port()->text(), QStringLiteral("http-alt   [ 8080 ]"));
    EXPECT_TRUE(list()->isVisible()) << "the chosen row stays lit for a moment";
    EXPECT_TRUE(waitFor([&] { return !list()->isVisible(); }, 2000));

    // A click in the list below the rows does nothing; the right button hides it.
    port()->clear();
    type(QStringLiteral("s"));
    ASSERT_TRUE(list()->isVisible());
    EXPECT_EQ(list()->RowAt(QPoint(20, list()->height() + 5)), -1);
    QTest::mouseClick(list(), Qt::RightButton, {}, second);
    EXPECT_FALSE(list()->isVisible());
}

TEST_F(DialogTest, SizeGripResizesAndTheSizeIsKept) {
    open(manyHSuggestions(20));
    type(QStringLiteral("h"));
    ASSERT_TRUE(list()->isVisible());
    EXPECT_FALSE(list()->UserSize().isValid());
    const QSize before = list()->size();
    const QPoint grip = list()->SizeGripRect().center();
    QTest::mousePress(list(), Qt::LeftButton, {}, grip);
    hover(list(), grip + QPoint(40, 3 * list()->RowHeight()), Qt::LeftButton);
    QTest::mouseRelease(list(), Qt::LeftButton, {}, grip + QPoint(40, 3 * list()->RowHeight()));
    EXPECT_EQ(list()->size(), before + QSize(40, 3 * list()->RowHeight()));
    EXPECT_EQ(list()->RowsThatFit(), 11);

    // Hidden and shown again, for fewer matches, it keeps the user's size.
    key(Qt::Key_Escape);
    port()->clear();
    type(QStringLiteral("h0"));
    ASSERT_TRUE(list()->isVisible());
    EXPECT_EQ(list()->size(), list()->UserSize());

    // It never gets narrower than the field.
    const QPoint g2 = list()->SizeGripRect().center();
    QTest::mousePress(list(), Qt::LeftButton, {}, g2);
    hover(list(), g2 - QPoint(500, 0), Qt::LeftButton);
    QTest::mouseRelease(list(), Qt::LeftButton, {}, g2 - QPoint(500, 0));
    EXPECT_EQ(list()->width(), port()->width());
}

TEST_F(DialogTest, DropDownHidesWhenFocusLeavesOrTheDialogMoves) {
    open();
    type(QStringLiteral("h"));
    ASSERT_TRUE(list()->isVisible());
    dlg->HostEdit()->setFocus();
    EXPECT_FALSE(list()->isVisible());

    port()->setFocus();
    port()->clear();
    type(QStringLiteral("h"));
    ASSERT_TRUE(list()->isVisible());
    dlg->move(dlg->pos() + QPoint(30, 30));
    EXPECT_TRUE(waitFor([&] { return !list()->isVisible(); }, 1000));
}

TEST_F(DialogTest, EditModeSetsTheCaptionAndOffersTheRowsOwnForm) {
    struct Case {
        const char* service;
        const char* port;
        const char* extra;  // nullptr: no extra suggestion
    };
    const Case cases[] = {
        {"smtp-relay", "2525", "smtp-relay   [ 2525 ]"},
        {"smtp", "25", nullptr},  // "smtp   [ 25 ]" already begins with it
        {"", "4711", "4711"},
        {"SMTP", "25", "SMTP   [ 25 ]"},  // the test is case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        AddServerDlg d(sampleSuggestions());
        d.m_host = QStringLiteral("mail.example");
        d.m_portText = QString::fromUtf8(c.service);
        d.SetEditTexts(QString::fromUtf8(c.service), QString::fromUtf8(c.port));
        d.SetEditMode(true);
        d.show();
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Edit server"));
        EXPECT_EQ(d.HostEdit()->text(), QStringLiteral("mail.example"));
        const QStringList all = d.PortCompleter().List()->Suggestions();
        if (c.extra) {
            ASSERT_EQ(all.size(), sampleSuggestions().size() + 1);
            EXPECT_EQ(all.last(), QString::fromUtf8(c.extra));
        } else {
            EXPECT_EQ(all, sampleSuggestions());
        }
    }
    AddServerDlg add(sampleSuggestions());
    add.show();
    EXPECT_EQ(add.windowTitle(), QStringLiteral("Add new server"));
    EXPECT_EQ(add.PortCompleter().List()->Suggestions(), sampleSuggestions());
}

TEST(CACEditInit, OnlyEditsAndEditableComboBoxesComplete) {
    QWidget plain;
    CACEdit none;
    none.Init(&plain);
    EXPECT_EQ(none.ControlKind(), CACEdit::kNone);
    none.AddSuggestion(QStringLiteral("ignored"));
    EXPECT_EQ(none.List(), nullptr);

    QLineEdit edit;
    CACEdit e;
    e.Init(&edit);
    EXPECT_EQ(e.ControlKind(), CACEdit::kEdit);
    EXPECT_EQ(e.Field(), &edit);

    QComboBox combo;
    combo.setEditable(true);
    CACEdit c;
    c.Init(&combo);
    EXPECT_EQ(c.ControlKind(), CACEdit::kComboBox);
    EXPECT_EQ(c.Field(), combo.lineEdit());
}

}  // namespace
