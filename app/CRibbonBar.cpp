// The ribbon bar itself: the application button, the quick-access row, the
// category tabs with their pages, and the buttons at the tab row's right end.
// Its panels, the main category and the key tips have files of their own.
#include "app/CRibbonBar.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ApplicationLook.h"
#include "app/RibbonElements.h"

using namespace ribbonElements;

RibbonText SplitRibbonText(const QString& text) {
    const int br = text.indexOf('\n');
    if (br < 0) return {text, {}};
    return {text.left(br), text.mid(br + 1)};
}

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
