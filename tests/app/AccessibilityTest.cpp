// Accessibility and keyboard order: every control of the main window and of
// every dialog has an accessible name, Tab walks each dialog in reading order,
// and every look keeps its texts readable against their backgrounds.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>

#include "AppFixture.h"
#include "app/ApplicationLook.h"
#include "app/CAboutDlg.h"
#include "app/CMainFrame.h"
#include "app/CWindowsManagerDlg.h"
#include "app/FrameViewHost.h"
#include "servers/view/AddServerDlg.h"
#include "servers/view/CTolvaneView.h"
#include "settings/TraceSettings.h"
#include "shell/Resource.h"
#include "traceview/CSettingsDialog.h"
#include "traceview/CTraceResultListCtrl.h"

namespace {

class AccessibilityTest : public AppTest {};

// The controls under root that a screen reader announces without a name.
QStringList Unnamed(QWidget* root) {
    static const QList<QAccessible::Role> controls = {
        QAccessible::PushButton, QAccessible::CheckBox,  QAccessible::RadioButton, QAccessible::EditableText,
        QAccessible::List,       QAccessible::Tree,      QAccessible::Table,       QAccessible::PageTabList,
        QAccessible::ComboBox,   QAccessible::SpinBox,   QAccessible::ButtonMenu,  QAccessible::ButtonDropDown,
        QAccessible::ProgressBar,
    };
    QStringList unnamed;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(root)) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (!a || !controls.contains(a->role())) continue;
        if (a->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
    }
    return unnamed;
}

// The widgets Tab visits from first on, until the chain comes back to it.
QStringList TabWalk(QWidget* first) {
    QStringList names;
    QWidget* w = first;
    do {
        if (w->isVisibleTo(first->window()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            QString name = w->accessibleName();
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && name.isEmpty()) name = b->text().remove('&');
            if (name.isEmpty()) name = w->objectName();
            names << name;
        }
        w = w->nextInFocusChain();
    } while (w && w != first && names.size() < 20);
    return names;
}

TEST_F(AccessibilityTest, EveryControlHasAName) {
    RegisterServerListView();
    ASSERT_TRUE(Start({WriteList("a.srt", {{true, "web1", "10.0.0.5", "http", "80"}})}));
    CMainFrame* frame = m_app->GetMainFrame();
    frame->show();
    auto* view = dynamic_cast<CTolvaneView*>(m_app->GetDocTemplate()->GetActiveView());
    ASSERT_NE(view, nullptr);
    view->GetList()->SelectRow(0);
    view->OnStartTraceRoute();  // a trace tab with its hop list and button

    struct Case {
        const char* name;
        std::function<QWidget*()> make;
    };
    std::unique_ptr<QWidget> dialog;
    const Case cases[] = {
        {"main window", [&] { return static_cast<QWidget*>(frame); }},
        {"add server", [&] { dialog = std::make_unique<AddServerDlg>(QStringList{"http   [ 80 ]"}, frame); return dialog.get(); }},
        {"settings", [&] { dialog = std::make_unique<CSettingsDialog>(traceSettings::defaults(), frame); return dialog.get(); }},
        {"windows", [&] { dialog = std::make_unique<CWindowsManagerDlg>(*frame); return dialog.get(); }},
        {"about", [&] { dialog = std::make_unique<CAboutDlg>(frame); return dialog.get(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* w = c.make();
        w->show();
        EXPECT_EQ(Unnamed(w).join(", ").toStdString(), "");
        if (w != frame) w->hide();
    }
    dialog.reset();
    Exit();
}

TEST_F(AccessibilityTest, TabWalksEachDialogInReadingOrder) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = m_app->GetMainFrame();
    struct Case {
        const char* name;
        std::function<QDialog*()> make;
        const char* first;  // object name of the first field
        QStringList order;
    };
    std::unique_ptr<QDialog> dialog;
    const Case cases[] = {
        {"add server", [&] { dialog = std::make_unique<AddServerDlg>(QStringList{}, frame); return dialog.get(); }, "host",
         {"Server name or IP address", "Port", "OK", "Cancel"}},
        {"settings", [&] { dialog = std::make_unique<CSettingsDialog>(traceSettings::defaults(), frame); return dialog.get(); },
         "probesPerHop", {"Messages per hop", "Maximum hops", "Reference time", "First TTL", "Wait per probe",
                          "Source address or device", "Show hop addresses only", "Fast trace", "Look for middleboxes", "Keep one flow per trace",
                          "Servers tested at once", "Quick test",
                          "Prefer IPv6", "OK", "Cancel", "Reset Defaults"}},
        {"windows", [&] { dialog = std::make_unique<CWindowsManagerDlg>(*frame); return dialog.get(); }, "windows",
         {"Windows", "Activate", "OK", "Save", "Close Window(s)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog* d = c.make();
        d->show();
        auto* first = d->findChild<QWidget*>(QString::fromLatin1(c.first));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(TabWalk(first).join(", ").toStdString(), c.order.join(", ").toStdString());
        d->hide();
    }
}

TEST_F(AccessibilityTest, DialogsShowTheirTextsWholeAndTheirButtonsFree) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = m_app->GetMainFrame();
    // The About box's notice fits its label, however the font wraps it.
    CAboutDlg about(frame);
    auto* notice = about.findChild<QLabel*>("notice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), CAboutDlg::NoticeText());
    EXPECT_LE(notice->heightForWidth(notice->width()), notice->height());
    EXPECT_LE(notice->geometry().bottom(), about.findChild<QPushButton*>("ok")->geometry().top());
    // A label with a mnemonic shows it underlined, not as a literal "&".
    CWindowsManagerDlg windows(*frame);
    for (QLabel* l : windows.findChildren<QLabel*>())
        if (l->text().contains('&')) {
            EXPECT_NE(l->buddy(), nullptr) << l->text().toStdString();
        }
    // The port field's drop-down, at its full eight rows, leaves OK and Cancel free.
    QStringList many;
    for (int i = 0; i < 20; ++i) many << QStringLiteral("http%1   [ %2 ]").arg(i).arg(8000 + i);
    AddServerDlg add(many, frame);
    add.show();
    add.PortEdit()->setFocus();
    QTest::keyClicks(add.PortEdit(), "h");
    CACListWnd* drop = add.PortCompleter().List();
    ASSERT_TRUE(drop && drop->isVisible());
    for (QPushButton* b : add.findChildren<QPushButton*>()) {
        const QRect button(b->mapToGlobal(QPoint(0, 0)), b->size());
        EXPECT_FALSE(drop->frameGeometry().intersects(button)) << b->text().toStdString();
    }
    add.reject();
    // Windows carry their own titles only.
    EXPECT_TRUE(QGuiApplication::applicationDisplayName() == QGuiApplication::applicationName());
}

double Luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Text against its background at the 4.5:1 that normal-sized text needs, in
// every look, for the colour pairs the windows draw with.
TEST(LookContrast, TextsStayReadableInEveryLook) {
    struct Pair {
        const char* name;
        QPalette::ColorRole text;
        QPalette::ColorRole background;
    };
    const Pair pairs[] = {
        {"window text", QPalette::WindowText, QPalette::Window},
        {"list text", QPalette::Text, QPalette::Base},
        {"alternate rows", QPalette::Text, QPalette::AlternateBase},
        {"buttons", QPalette::ButtonText, QPalette::Button},
        {"selection", QPalette::HighlightedText, QPalette::Highlight},
        {"tool tips", QPalette::ToolTipText, QPalette::ToolTipBase},
    };
    for (unsigned id = looks::kFirst; id <= looks::kLast; ++id) {
        const QPalette p = looks::Palette(id);
        for (const Pair& pair : pairs) {
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                EXPECT_GE(Contrast(p.color(group, pair.text), p.color(group, pair.background)), 4.5)
                    << "look " << id << ", " << pair.name << ", group " << group;
            }
        }
        const looks::BarColours bars = looks::Bars(id);
        EXPECT_GE(Contrast(bars.captionText, bars.caption), 4.5) << "look " << id << ", panel captions";
        EXPECT_GE(Contrast(bars.tabText, bars.top), 4.5) << "look " << id << ", ribbon tabs";
    }
}

}  // namespace
