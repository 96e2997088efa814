#include "app/RibbonBuilder.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include "app/CRecentFileList.h"
#include "app/CRibbonBar.h"
#include "app/CTolvaneApp.h"
#include "app/RibbonImages.h"
#include "app/RibbonLayout.h"
#include "shell/Resource.h"

namespace {

// The ribbon's texts are the main frame's.
QString Tr(const char* text) { return QCoreApplication::translate("CMainFrame", text); }

QIcon ImageOf(const ribbonLayout::Image& image) {
    return image.bitmap ? ribbon_images::FromBitmap(image.bitmap, image.index) : QIcon();
}

void BuildFile(CRibbonBar& r, QWidget& owner, const RibbonBuilder::ActionOf& action) {
    const ribbonLayout::FileCategory& layout = ribbonLayout::fileCategory();
    r.SetApplicationButton(ImageOf(layout.buttonImage), QString::fromUtf8(layout.buttonKeyTip), Tr(layout.name),
                           layout.buttonWidth);
    CRibbonBar* ribbon = &r;
    r.SetKeyTip(r.GetApplicationButton(), r.GetApplicationKeyTip(), -1, [ribbon] { ribbon->ShowApplicationMenu(); });

    CRibbonMainCategory* file = r.AddMainCategory(Tr(layout.name), ImageOf(layout.small), ImageOf(layout.large));
    for (const ribbonLayout::Button& b : layout.buttons) file->AddButton(action(b.command), Tr(b.label), ImageOf(b.image));
    file->AddRecentFilesList(Tr(layout.recentCaption), layout.recentWidth);
    file->SetExitButton(action(layout.exit.command), Tr(layout.exit.label), ImageOf(layout.exit.image));
    // The recent entries follow the list as soon as it changes (a list opened
    // or saved), and are rebuilt each time the menu opens.
    auto refreshRecent = [action, file]() {
        CTolvaneApp* app = CTolvaneApp::Get();
        QList<QAction*> actions;
        for (int i = 0; i < ids::kRecentFileCount; ++i) actions.push_back(action(ids::kFileMru1 + i));
        file->SetRecentFiles(app ? app->GetRecentFiles().GetPaths() : QStringList(), actions);
    };
    QObject::connect(r.GetApplicationButton(), &QToolButton::pressed, &owner, refreshRecent);
    if (CTolvaneApp* app = CTolvaneApp::Get())
        QObject::connect(&app->GetRecentFiles(), &CRecentFileList::changed, file, refreshRecent);
    refreshRecent();
}

QWidget* AddElement(CRibbonPanel& panel, QWidget& owner, const ribbonLayout::Element& e,
                    const RibbonBuilder::ActionOf& action) {
    using ribbonLayout::Kind;
    switch (e.kind) {
    case Kind::LargeButton: return panel.AddLargeButton(action(e.command), Tr(e.label), ImageOf(e.image));
    case Kind::SmallButton: return panel.AddSmallButton(action(e.command), Tr(e.label), ImageOf(e.image));
    case Kind::CheckBox: return panel.AddCheckBox(action(e.command), Tr(e.label));
    case Kind::LaunchButton: return panel.SetLaunchButton(action(e.command));
    case Kind::MenuButton: {
        auto* menu = new QMenu(&owner);
        for (int id : e.menu) menu->addAction(action(id));
        return panel.AddMenuButton(action(e.command), Tr(e.label), ImageOf(e.image), menu);
    }
    case Kind::Separator: panel.AddSeparator(); return nullptr;
    }
    return nullptr;
}

void BuildCategories(CRibbonBar& r, QWidget& owner, const RibbonBuilder::ActionOf& action) {
    int index = 0;  // the key-tip category of the elements (shown after Alt and the category's tip)
    for (const ribbonLayout::Category& layout : ribbonLayout::categories()) {
        CRibbonCategory* category = r.AddCategory(Tr(layout.name));
        for (const ribbonLayout::Panel& p : layout.panels) {
            CRibbonPanel* panel = category->AddPanel(Tr(p.caption), ImageOf(p.icon));
            for (const ribbonLayout::Element& e : p.elements) {
                QWidget* element = AddElement(*panel, owner, e, action);
                if (!element) continue;
                if (e.keyTip) r.SetKeyTip(element, QString::fromUtf8(e.keyTip), index);
                if (auto* button = qobject_cast<QToolButton*>(element); button && e.menuKeyTip)
                    r.SetKeyTip(button, QString::fromUtf8(e.menuKeyTip), index, [button] { button->showMenu(); });
            }
        }
        r.SetCategoryKeyTip(index, QString::fromUtf8(layout.keyTip));
        ++index;
    }
}

void BuildTabRow(CRibbonBar& r, QWidget& owner, const RibbonBuilder::ActionOf& action) {
    QList<QAction*> quick;
    for (const ribbonLayout::Button& b : ribbonLayout::quickAccess()) quick.push_back(action(b.command));
    r.SetQuickAccessCommands(quick);
    for (const ribbonLayout::Button& b : ribbonLayout::quickAccess()) action(b.command)->setIcon(ImageOf(b.image));

    // The looks have no place among the categories' panels; they sit in a
    // drop-down of their own on the tab row.
    auto* lookMenu = new QMenu(Tr("&Application Look"), &owner);
    // One exclusive group, so the menu draws the current look's radio mark.
    auto* looks = new QActionGroup(&owner);
    looks->setExclusive(true);
    for (int id : ribbonLayout::lookMenu()) lookMenu->addAction(looks->addAction(action(id)));
    // Not a command of its own: the button only opens the looks' menu.
    auto* lookButton = new QAction(Tr("Style"), &owner);
    lookButton->setToolTip(Tr("Application Look"));
    lookButton->setStatusTip(Tr("Choose the look of the application"));
    QToolButton* look = r.AddTabRowButton(lookButton, Tr("Style"), QIcon(), lookMenu);
    look->setToolButtonStyle(Qt::ToolButtonTextOnly);
    look->setPopupMode(QToolButton::InstantPopup);
    r.SetKeyTip(look, QStringLiteral("l"), -1, [look] { look->showMenu(); });

    auto* aboutMenu = new QMenu(&owner);
    for (int id : ribbonLayout::aboutMenu()) {
        if (id == 0) aboutMenu->addSeparator();
        else aboutMenu->addAction(action(id));
    }
    QToolButton* about = r.AddTabRowButton(action(ids::kAppAbout), QStringLiteral("\na"),
                                           ribbon_images::FromBitmap(314, 0), aboutMenu);
    r.SetKeyTip(about, QStringLiteral("a"), -1);
    // The drop-down opens right-aligned under the arrow.
    QObject::connect(aboutMenu, &QMenu::aboutToShow, &owner, [about, aboutMenu]() {
        QTimer::singleShot(0, aboutMenu, [about, aboutMenu]() {
            const QPoint corner = about->mapToGlobal(QPoint(about->width(), about->height()));
            aboutMenu->move(corner.x() - aboutMenu->width(), corner.y());
        });
    });
}

}  // namespace

void RibbonBuilder::Build(CRibbonBar& r, QWidget& owner, const ActionOf& action, const Run& run) {
    BuildFile(r, owner, action);
    BuildCategories(r, owner, action);
    BuildTabRow(r, owner, action);

    // Key tips that act at once: the application button's f, the About button's a,
    // the Windows button's i.
    auto keyTip = [&owner](const QString& key, std::function<void()> act) {
        auto* s = new QShortcut(QKeySequence(QStringLiteral("Alt+") + key.toUpper()), &owner);
        QObject::connect(s, &QShortcut::activated, &owner, std::move(act));
    };
    CRibbonBar* ribbon = &r;
    keyTip(r.GetApplicationKeyTip(), [ribbon]() { ribbon->ShowApplicationMenu(); });
    keyTip(QStringLiteral("a"), [run]() { run(ids::kAppAbout); });
    keyTip(QStringLiteral("i"), [run]() { run(ids::kWindowManager); });
}
