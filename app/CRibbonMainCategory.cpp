// The application button's drop-down: the File commands, the recent
// documents and "E&xit".
#include "app/CRibbonBar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/RibbonElements.h"

using namespace ribbonElements;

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
