// A ribbon category's page and its captioned panels of buttons and check boxes.
#include "app/CRibbonBar.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ApplicationLook.h"
#include "app/RibbonElements.h"
#include "app/RibbonImages.h"

using namespace ribbonElements;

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
