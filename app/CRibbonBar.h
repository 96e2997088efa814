// A ribbon-like command bar: the application button with its "File" main
// category (buttons, the recent documents, "E&xit"), the quick access
// commands, one tab per category with captioned panels of large and small
// buttons, check boxes and a panel launch button, and buttons at the right end
// of the tab row. Every element shows one QAction of the frame and follows its
// enabled, checked and text state; clicking an element triggers the action.
//
// Texts may carry a key tip after a line break ("Port Open\nd"): the label is
// the part before it.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <functional>
#include <QString>
#include <QStringList>

class QAction;
class QBoxLayout;
class QCheckBox;
class QGridLayout;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

struct RibbonText {
    QString label;
    QString keyTip;
};
RibbonText SplitRibbonText(const QString& text);

// One element as the ribbon shows it, for walking the surface.
struct RibbonElement {
    enum class Kind { LargeButton, SmallButton, CheckBox, Separator, LaunchButton, MenuButton };
    Kind kind;
    int id = 0;           // command id (0 for a separator)
    QString text;         // the element's own text, as given
    QWidget* widget = nullptr;
};

class CRibbonPanel : public QFrame {
    Q_OBJECT
public:
    CRibbonPanel(const QString& caption, const QIcon& icon, QWidget* parent);

    QToolButton* AddLargeButton(QAction* action, const QString& text, const QIcon& large);
    QToolButton* AddSmallButton(QAction* action, const QString& text, const QIcon& small);
    // A large button whose arrow opens menu; clicking the button runs action.
    QToolButton* AddMenuButton(QAction* action, const QString& text, const QIcon& large, QMenu* menu);
    QCheckBox* AddCheckBox(QAction* action, const QString& text);
    void AddSeparator();
    QToolButton* SetLaunchButton(QAction* action);

    QString GetCaption() const { return m_caption.label; }
    QString GetKeyTip() const { return m_caption.keyTip; }
    QIcon GetIcon() const { return m_icon; }
    const QList<RibbonElement>& GetElements() const { return m_elements; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* SmallColumn();

    RibbonText m_caption;
    QIcon m_icon;
    QHBoxLayout* m_row = nullptr;
    QVBoxLayout* m_smallColumn = nullptr;  // the column small elements stack into
    QLabel* m_captionLabel = nullptr;
    QHBoxLayout* m_captionRow = nullptr;
    QList<RibbonElement> m_elements;
};

class CRibbonCategory : public QWidget {
    Q_OBJECT
public:
    CRibbonCategory(const QString& name, QWidget* parent);
    CRibbonPanel* AddPanel(const QString& caption, const QIcon& icon);
    QString GetName() const { return m_name; }
    QList<CRibbonPanel*> GetPanels() const { return m_panels; }

private:
    QString m_name;
    QHBoxLayout* m_row;
    QList<CRibbonPanel*> m_panels;
};

// The application button's drop-down: the main category.
class CRibbonMainCategory : public QFrame {
    Q_OBJECT
public:
    CRibbonMainCategory(const QString& name, const QIcon& small, const QIcon& large, QWidget* parent);
    QToolButton* AddButton(QAction* action, const QString& text, const QIcon& large);
    // The recent-documents list with its caption, width pixels wide.
    void AddRecentFilesList(const QString& caption, int width);
    QToolButton* SetExitButton(QAction* action, const QString& text, const QIcon& small);
    // Shows the given recent-file entries; entry i runs firstRecentAction + i.
    void SetRecentFiles(const QStringList& paths, const QList<QAction*>& actions);

    QString GetName() const { return m_name; }
    QString GetRecentCaption() const { return m_recentCaption; }
    int GetRecentWidth() const { return m_recentWidth; }
    const QList<RibbonElement>& GetElements() const { return m_elements; }
    QList<QToolButton*> GetRecentButtons() const { return m_recentButtons; }

private:
    QString m_name;
    QVBoxLayout* m_left;
    QVBoxLayout* m_recent;
    QHBoxLayout* m_bottom;
    QString m_recentCaption;
    int m_recentWidth = 0;
    QList<RibbonElement> m_elements;
    QList<QToolButton*> m_recentButtons;
};

class CRibbonBar : public QFrame {
    Q_OBJECT
public:
    explicit CRibbonBar(QWidget* parent);

    // text is "\nf": no label, key tip f.
    QToolButton* SetApplicationButton(const QIcon& icon, const QString& text, const QString& toolTip, int size);
    CRibbonMainCategory* AddMainCategory(const QString& name, const QIcon& small, const QIcon& large);
    CRibbonCategory* AddCategory(const QString& name);
    void SetQuickAccessCommands(const QList<QAction*>& actions);
    // A button at the right end of the tab row; menu (if any) opens from its arrow.
    QToolButton* AddTabRowButton(QAction* action, const QString& text, const QIcon& icon, QMenu* menu);

    QToolButton* GetApplicationButton() const { return m_appButton; }
    QString GetApplicationKeyTip() const { return m_appText.keyTip; }
    CRibbonMainCategory* GetMainCategory() const { return m_main; }
    QList<CRibbonCategory*> GetCategories() const { return m_categories; }
    QList<QAction*> GetQuickAccessCommands() const { return m_quickAccess; }
    QList<QToolButton*> GetTabRowButtons() const { return m_tabRowButtons; }
    QTabBar* GetTabBar() const { return m_tabs; }

    void ShowApplicationMenu();

    // Key tips: pressing and releasing Alt alone shows a letter on the
    // application button, the category tabs and the tab-row buttons; pressing
    // a category's letter shows the letters of its elements, and pressing an
    // element's letter presses it. Escape goes back a level, any other key or
    // a click ends it. category -1: the top level; else the index of the
    // category the element belongs to.
    void SetKeyTip(QWidget* target, const QString& tip, int category, std::function<void()> run = {});
    void SetCategoryKeyTip(int category, const QString& tip);
    // The letters now shown (empty when no key tips show), for tests.
    QStringList GetShownKeyTips() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct KeyTip {
        QPointer<QWidget> target;  // null for a category tab
        QString tip;
        int level;                 // -1 top, else a category index
        int tab = -1;              // the category a top-level tab tip opens
        std::function<void()> run;
    };
    void ShowKeyTips(int level);
    void HideKeyTips();
    bool OnKeyTipKey(int key);

    QList<KeyTip> m_keyTips;
    QList<QLabel*> m_badges;
    int m_keyTipLevel = -2;        // -2: no key tips shown
    bool m_altAlone = false;       // Alt is down and no other key came since

    QToolButton* m_appButton = nullptr;
    RibbonText m_appText;
    CRibbonMainCategory* m_main = nullptr;
    QHBoxLayout* m_quickRow = nullptr;
    QHBoxLayout* m_tabRow = nullptr;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    QList<CRibbonCategory*> m_categories;
    QList<QAction*> m_quickAccess;
    QList<QToolButton*> m_tabRowButtons;
};
