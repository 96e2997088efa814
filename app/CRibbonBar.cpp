// The ribbon's four widget classes (panel, category, main category, bar) in
// one file, over 400 lines: the first three exist only inside the bar, and all
// four share the sizes and drawing helpers of the namespace below.
#include "app/CRibbonBar.h"

#include <algorithm>
#include <cstdlib>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWindow>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ApplicationLook.h"
#include "app/RibbonImages.h"

namespace {

constexpr int kPanelHeight = 96;
constexpr int kCaptionHeight = 17;
constexpr int kSmallRows = 3;

// Large buttons carry their label on two lines, as a ribbon does.
QString TwoLines(const QString& label) {
    if (label.size() < 9 || !label.contains(' ')) return label;
    const int middle = label.size() / 2;
    int best = -1;
    for (int i = 0; i < label.size(); ++i)
        if (label[i] == ' ' && (best < 0 || std::abs(i - middle) < std::abs(best - middle))) best = i;
    QString text = label;
    text[best] = '\n';
    return text;
}

// The element follows its action: enabled, checked, tips, and a text the
// update handler set.
void Bind(QAbstractButton* button, QAction* action, const QString& display) {
    action->setProperty("ribbonBaseText", action->text());
    auto sync = [button, action, display]() {
        button->setEnabled(action->isEnabled());
        if (button->isCheckable()) button->setChecked(action->isChecked());
        button->setToolTip(action->toolTip());
        button->setStatusTip(action->statusTip());
        const QString base = action->property("ribbonBaseText").toString();
        button->setText(action->text() != base ? action->text() : display);
    };
    QObject::connect(action, &QAction::changed, button, sync);
    // An element without a label (icon only) is announced by its command's name.
    if (display.isEmpty()) {
        QString name = action->text().remove('&');
        if (name.isEmpty()) name = action->toolTip();
        button->setAccessibleName(name);
    }
    QObject::connect(button, &QAbstractButton::clicked, action, [action]() {
        // The action's own check state is set by the update handler afterwards.
        if (action->isEnabled()) action->trigger();
    });
    sync();
}

QToolButton* MakeButton(QWidget* parent, Qt::ToolButtonStyle style, int iconSize) {
    auto* b = new QToolButton(parent);
    b->setToolButtonStyle(style);
    b->setIconSize(QSize(iconSize, iconSize));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

RibbonText SplitRibbonText(const QString& text) {
    const int br = text.indexOf('\n');
    if (br < 0) return {text, {}};
    return {text.left(br), text.mid(br + 1)};
}

// ---- panel ----

CRibbonPanel::CRibbonPanel(const QString& caption, const QIcon& icon, QWidget* parent)
    : QFrame(parent), m_caption(SplitRibbonText(caption)), m_icon(icon) {
    setFixedHeight(kPanelHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 3, 4, 0);
    outer->setSpacing(0);
    m_row = new QHBoxLayout;
    m_row->setSpacing(2);
    outer->addLayout(m_row, 1);
    m_captionRow = new QHBoxLayout;
    m_captionRow->setContentsMargins(0, 0, 0, 0);
    m_captionLabel = new QLabel(m_caption.label, this);
    m_captionLabel->setAlignment(Qt::AlignCenter);
    m_captionLabel->setFixedHeight(kCaptionHeight);
    m_captionRow->addWidget(m_captionLabel, 1);
    outer->addLayout(m_captionRow);
    setToolTip(m_caption.keyTip.isEmpty() ? QString() : tr("%1 (Alt+%2)").arg(m_caption.label, m_caption.keyTip.toUpper()));
}

QVBoxLayout* CRibbonPanel::SmallColumn() {
    if (!m_smallColumn || m_smallColumn->count() >= kSmallRows) {
        m_smallColumn = new QVBoxLayout;
        m_smallColumn->setSpacing(0);
        m_smallColumn->setAlignment(Qt::AlignTop);
        m_row->addLayout(m_smallColumn);
    }
    return m_smallColumn;
}

QToolButton* CRibbonPanel::AddLargeButton(QAction* action, const QString& text, const QIcon& large) {
    m_smallColumn = nullptr;
    auto* b = MakeButton(this, Qt::ToolButtonTextUnderIcon, 32);
    b->setIcon(large);
    b->setMinimumWidth(52);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    Bind(b, action, TwoLines(SplitRibbonText(text).label));
    m_row->addWidget(b);
    m_elements.push_back({RibbonElement::Kind::LargeButton, action->data().toInt(), text, b});
    return b;
}

QToolButton* CRibbonPanel::AddMenuButton(QAction* action, const QString& text, const QIcon& large, QMenu* menu) {
    QToolButton* b = AddLargeButton(action, text, large);
    b->setMenu(menu);
    b->setPopupMode(QToolButton::MenuButtonPopup);
    m_elements.back().kind = RibbonElement::Kind::MenuButton;
    return b;
}

QToolButton* CRibbonPanel::AddSmallButton(QAction* action, const QString& text, const QIcon& small) {
    auto* b = MakeButton(this, Qt::ToolButtonTextBesideIcon, 16);
    b->setIcon(small);
    b->setFixedHeight(22);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Bind(b, action, SplitRibbonText(text).label);
    SmallColumn()->addWidget(b);
    m_elements.push_back({RibbonElement::Kind::SmallButton, action->data().toInt(), text, b});
    return b;
}

QCheckBox* CRibbonPanel::AddCheckBox(QAction* action, const QString& text) {
    auto* c = new QCheckBox(SplitRibbonText(text).label, this);
    c->setFocusPolicy(Qt::NoFocus);
    c->setFixedHeight(22);
    Bind(c, action, SplitRibbonText(text).label);
    SmallColumn()->addWidget(c);
    m_elements.push_back({RibbonElement::Kind::CheckBox, action->data().toInt(), text, c});
    return c;
}

void CRibbonPanel::AddSeparator() {
    m_smallColumn = nullptr;
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    m_row->addWidget(line);
    m_elements.push_back({RibbonElement::Kind::Separator, 0, {}, line});
}

QToolButton* CRibbonPanel::SetLaunchButton(QAction* action) {
    auto* b = MakeButton(this, Qt::ToolButtonIconOnly, 10);
    b->setIcon(ribbon_images::Icon(ribbon_images::Picture::Launch));
    b->setFixedSize(15, 15);
    Bind(b, action, QString());
    m_captionRow->addWidget(b, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_elements.push_back({RibbonElement::Kind::LaunchButton, action->data().toInt(), {}, b});
    return b;
}

void CRibbonPanel::paintEvent(QPaintEvent*) {
    const looks::BarColours bars = looks::Bars(looks::Current());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(body.topLeft(), body.bottomLeft());
    g.setColorAt(0, bars.panel.lighter(108));
    g.setColorAt(1, bars.panel);
    p.setPen(QPen(bars.frame, 1.0));
    p.setBrush(g);
    p.drawRoundedRect(body, 3, 3);
    QPainterPath strip;
    const QRectF cap(body.left(), body.bottom() - kCaptionHeight, body.width(), kCaptionHeight);
    strip.addRoundedRect(cap, 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(bars.caption);
    p.drawPath(strip);
    QPalette pal = m_captionLabel->palette();
    pal.setColor(QPalette::WindowText, bars.captionText);
    m_captionLabel->setPalette(pal);
}

// ---- category ----

CRibbonCategory::CRibbonCategory(const QString& name, QWidget* parent) : QWidget(parent), m_name(name) {
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(4, 3, 4, 3);
    m_row->setSpacing(3);
    m_row->addStretch(1);
}

CRibbonPanel* CRibbonCategory::AddPanel(const QString& caption, const QIcon& icon) {
    auto* panel = new CRibbonPanel(caption, icon, this);
    m_row->insertWidget(m_row->count() - 1, panel);
    m_panels.push_back(panel);
    return panel;
}

// ---- main category ----

CRibbonMainCategory::CRibbonMainCategory(const QString& name, const QIcon& small, const QIcon& large,
                                         QWidget* parent)
    : QFrame(parent, Qt::Popup), m_name(name) {
    Q_UNUSED(small);
    Q_UNUSED(large);
    setFrameShape(QFrame::StyledPanel);
    setAccessibleName(name);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* columns = new QHBoxLayout;
    m_left = new QVBoxLayout;
    m_left->setSpacing(1);
    m_left->setAlignment(Qt::AlignTop);
    columns->addLayout(m_left);
    m_recent = new QVBoxLayout;
    m_recent->setSpacing(0);
    m_recent->setAlignment(Qt::AlignTop);
    columns->addLayout(m_recent);
    outer->addLayout(columns);
    m_bottom = new QHBoxLayout;
    m_bottom->addStretch(1);
    outer->addLayout(m_bottom);
}

QToolButton* CRibbonMainCategory::AddButton(QAction* action, const QString& text, const QIcon& large) {
    auto* b = MakeButton(this, Qt::ToolButtonTextBesideIcon, 32);
    b->setIcon(large);
    b->setFixedWidth(150);
    b->setFixedHeight(40);
    Bind(b, action, text);
    connect(b, &QAbstractButton::clicked, this, &QWidget::hide);
    m_left->addWidget(b);
    m_elements.push_back({RibbonElement::Kind::LargeButton, action->data().toInt(), text, b});
    return b;
}

void CRibbonMainCategory::AddRecentFilesList(const QString& caption, int width) {
    m_recentCaption = caption;
    m_recentWidth = width;
    auto* title = new QLabel(QStringLiteral("<b>%1</b>").arg(caption.toHtmlEscaped()), this);
    title->setFixedWidth(width);
    title->setContentsMargins(6, 4, 0, 4);
    m_recent->addWidget(title);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    m_recent->addWidget(rule);
}

void CRibbonMainCategory::SetRecentFiles(const QStringList& paths, const QList<QAction*>& actions) {
    for (QToolButton* b : m_recentButtons) delete b;
    m_recentButtons.clear();
    for (int i = 0; i < paths.size() && i < actions.size(); ++i) {
        auto* b = MakeButton(this, Qt::ToolButtonTextOnly, 16);
        const QString name = paths[i].section('/', -1);
        b->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
        b->setToolTip(paths[i]);
        b->setFixedWidth(m_recentWidth);
        b->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding-left: 6px; }"));
        connect(b, &QAbstractButton::clicked, this, &QWidget::hide);
        connect(b, &QAbstractButton::clicked, actions[i], &QAction::trigger);
        m_recent->addWidget(b);
        m_recentButtons.push_back(b);
    }
}

QToolButton* CRibbonMainCategory::SetExitButton(QAction* action, const QString& text, const QIcon& small) {
    auto* b = MakeButton(this, Qt::ToolButtonTextBesideIcon, 16);
    b->setIcon(small);
    b->setAutoRaise(false);
    Bind(b, action, text);
    connect(b, &QAbstractButton::clicked, this, &QWidget::hide);
    m_bottom->addWidget(b);
    m_elements.push_back({RibbonElement::Kind::SmallButton, action->data().toInt(), text, b});
    return b;
}

// ---- bar ----

CRibbonBar::CRibbonBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ribbon"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(2);
    m_appButton = new QToolButton(this);
    m_appButton->setAutoRaise(true);
    m_appButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_appButton->setFocusPolicy(Qt::NoFocus);
    connect(m_appButton, &QToolButton::clicked, this, &CRibbonBar::ShowApplicationMenu);
    outer->addWidget(m_appButton, 0, Qt::AlignTop);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    outer->addLayout(right, 1);
    m_tabRow = new QHBoxLayout;
    m_tabRow->setSpacing(2);
    m_quickRow = new QHBoxLayout;
    m_quickRow->setSpacing(0);
    m_tabRow->addLayout(m_quickRow);
    m_tabRow->addSpacing(10);
    m_tabs = new QTabBar(this);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setFocusPolicy(Qt::NoFocus);
    m_tabRow->addWidget(m_tabs, 0, Qt::AlignBottom);
    m_tabRow->addStretch(1);
    right->addLayout(m_tabRow);
    m_pages = new QStackedWidget(this);
    m_pages->setFixedHeight(kPanelHeight + 6);
    right->addWidget(m_pages);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    qApp->installEventFilter(this);
}

void CRibbonBar::SetKeyTip(QWidget* target, const QString& tip, int category, std::function<void()> run) {
    if (!run) {
        if (auto* button = qobject_cast<QAbstractButton*>(target)) run = [button] { button->click(); };
    }
    m_keyTips.push_back({target, tip.toUpper(), category, -1, std::move(run)});
}

void CRibbonBar::SetCategoryKeyTip(int category, const QString& tip) {
    m_keyTips.push_back({nullptr, tip.toUpper(), -1, category, {}});
}

QStringList CRibbonBar::GetShownKeyTips() const {
    QStringList tips;
    for (const QLabel* b : m_badges) tips << b->text();
    return tips;
}

void CRibbonBar::ShowKeyTips(int level) {
    HideKeyTips();
    m_keyTipLevel = level;
    QWidget* top = window();
    QHash<const QWidget*, int> shownOn;  // badges already on a target: the next goes beside them
    for (const KeyTip& k : m_keyTips) {
        if (k.level != level) continue;
        QRect at;
        if (k.tab >= 0) at = QRect(m_tabs->mapTo(top, m_tabs->tabRect(k.tab).topLeft()), m_tabs->tabRect(k.tab).size());
        else if (k.target && k.target->isVisible()) at = QRect(k.target->mapTo(top, QPoint(0, 0)), k.target->size());
        if (at.isNull()) continue;
        auto* badge = new QLabel(k.tip, top);
        badge->setObjectName(QStringLiteral("keyTip"));
        // Dark text on a pale badge, readable in every look.
        badge->setStyleSheet(QStringLiteral("QLabel { background: #fffbe6; color: #000000; border: 1px solid #6b6b6b;"
                                            " border-radius: 2px; padding: 0px 3px; font-weight: bold; }"));
        badge->adjustSize();
        const int beside = k.target ? shownOn[k.target.data()]++ : 0;
        badge->move(at.center().x() - badge->width() / 2 + beside * (badge->width() + 2), at.bottom() - badge->height() / 2);
        badge->show();
        badge->raise();
        m_badges.push_back(badge);
    }
}

void CRibbonBar::HideKeyTips() {
    qDeleteAll(m_badges);
    m_badges.clear();
    m_keyTipLevel = -2;
}

bool CRibbonBar::OnKeyTipKey(int key) {
    if (key == Qt::Key_Escape) {
        if (m_keyTipLevel >= 0) ShowKeyTips(-1);
        else HideKeyTips();
        return true;
    }
    const QString typed = QKeySequence(key).toString().toUpper();
    for (const KeyTip& k : m_keyTips) {
        if (k.level != m_keyTipLevel || k.tip != typed) continue;
        if (k.tab >= 0) {
            m_tabs->setCurrentIndex(k.tab);
            ShowKeyTips(k.tab);
            return true;
        }
        HideKeyTips();
        if (k.run) k.run();
        return true;
    }
    HideKeyTips();
    return false;
}

bool CRibbonBar::eventFilter(QObject* watched, QEvent* event) {
    // Each key reaches the frame's window once before any widget sees it.
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::WindowDeactivate) {
        if (m_keyTipLevel != -2 && watched->isWindowType()) HideKeyTips();
        return false;
    }
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWindowType()) return false;
    const QWidget* top = window();
    if (!top || watched != top->windowHandle()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyPress) {
        if (key->key() == Qt::Key_Alt) {
            if (!key->isAutoRepeat()) m_altAlone = key->modifiers() == Qt::AltModifier || key->modifiers() == Qt::NoModifier;
            return false;
        }
        m_altAlone = false;
        if (m_keyTipLevel != -2 && key->modifiers() == Qt::NoModifier) return OnKeyTipKey(key->key());
        return false;
    }
    if (key->key() == Qt::Key_Alt && m_altAlone) {
        m_altAlone = false;
        if (m_keyTipLevel != -2) HideKeyTips();
        else ShowKeyTips(-1);
        return true;
    }
    return false;
}

QToolButton* CRibbonBar::SetApplicationButton(const QIcon& icon, const QString& text, const QString& toolTip,
                                              int size) {
    m_appText = SplitRibbonText(text);
    m_appButton->setIcon(icon);
    m_appButton->setIconSize(QSize(size - 6, size - 6));
    m_appButton->setFixedSize(size, size);
    m_appButton->setText(m_appText.label);
    m_appButton->setToolTip(toolTip);
    m_appButton->setAccessibleName(toolTip);
    return m_appButton;
}

CRibbonMainCategory* CRibbonBar::AddMainCategory(const QString& name, const QIcon& small, const QIcon& large) {
    m_main = new CRibbonMainCategory(name, small, large, this);
    return m_main;
}

CRibbonCategory* CRibbonBar::AddCategory(const QString& name) {
    auto* category = new CRibbonCategory(name, m_pages);
    m_pages->addWidget(category);
    m_tabs->addTab(name);
    m_categories.push_back(category);
    return category;
}

void CRibbonBar::SetQuickAccessCommands(const QList<QAction*>& actions) {
    m_quickAccess = actions;
    for (QAction* a : actions) {
        auto* b = MakeButton(this, Qt::ToolButtonIconOnly, 16);
        b->setDefaultAction(a);
        b->setAccessibleName(a->text().remove('&'));
        m_quickRow->addWidget(b);
        SetKeyTip(b, QString::number(m_quickRow->count()), -1);
    }
}

QToolButton* CRibbonBar::AddTabRowButton(QAction* action, const QString& text, const QIcon& icon, QMenu* menu) {
    auto* b = MakeButton(this, Qt::ToolButtonIconOnly, 16);
    b->setIcon(icon);
    const RibbonText t = SplitRibbonText(text);
    Bind(b, action, t.label);
    if (menu) {
        b->setMenu(menu);
        b->setPopupMode(QToolButton::MenuButtonPopup);
    }
    b->setProperty("keyTip", t.keyTip);
    m_tabRow->addWidget(b, 0, Qt::AlignBottom);
    m_tabRowButtons.push_back(b);
    return b;
}

void CRibbonBar::ShowApplicationMenu() {
    if (!m_main) return;
    m_main->adjustSize();
    QPoint at = m_appButton->mapToGlobal(QPoint(0, m_appButton->height()));
    if (const QScreen* screen = m_appButton->screen()) {
        const QRect area = screen->availableGeometry();
        at.setX(std::min(at.x(), area.right() - m_main->width()));
        at.setY(std::min(at.y(), area.bottom() - m_main->height()));
    }
    m_main->move(at);
    m_main->show();
}

void CRibbonBar::paintEvent(QPaintEvent*) {
    const looks::BarColours bars = looks::Bars(looks::Current());
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, bars.top);
    g.setColorAt(1, bars.bottom);
    p.fillRect(rect(), g);
    p.setPen(bars.frame);
    p.drawLine(rect().bottomLeft(), rect().bottomRight());
}

void CRibbonBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        QPalette pal = m_tabs->palette();
        pal.setColor(QPalette::WindowText, looks::Bars(looks::Current()).tabText);
        pal.setColor(QPalette::ButtonText, looks::Bars(looks::Current()).tabText);
        m_tabs->setPalette(pal);
        update();
    }
    QFrame::changeEvent(event);
}
