#include "servers/view/CACListWnd.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>

CACListWnd::CACListWnd(QLineEdit* edit)
    : QWidget(edit, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_edit(edit) {
    // The field keeps the keyboard: typing goes on while the list is shown. A
    // tool-tip window is never activated, on any platform, so focus stays put.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setFont(QApplication::font());
    setObjectName(QStringLiteral("CACListWnd"));

    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    m_scrollBar->setSingleStep(1);
    m_scrollBar->hide();
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        if (value != m_first) SetFirstVisible(value);
    });

    m_rowHeight = std::max(1, fontMetrics().boundingRect(QStringLiteral("Hg")).height());
    if (m_rowHeight < fontMetrics().height()) m_rowHeight = fontMetrics().height();

    m_animateTimer.setInterval(kAnimateStepMs);
    connect(&m_animateTimer, &QTimer::timeout, this, &CACListWnd::AnimateStep);
    m_clickHideTimer.setSingleShot(true);
    m_clickHideTimer.setInterval(kClickHideDelayMs);
    connect(&m_clickHideTimer, &QTimer::timeout, this, &CACListWnd::HideList);
    m_moveTimer.setInterval(kMoveCheckMs);
    connect(&m_moveTimer, &QTimer::timeout, this, &CACListWnd::CheckOwnerMoved);
}

QWidget* CACListWnd::OwnerWindow() const { return m_edit ? m_edit->window() : nullptr; }

void CACListWnd::Search(const QString& text) {
    m_clickHideTimer.stop();
    if (text.isEmpty() || !m_edit) {
        HideList();
        return;
    }
    m_matches.clear();
    const QString wanted = text.toUpper();
    for (const QString& s : m_suggestions)
        if (s.toUpper().startsWith(wanted)) m_matches.append(s);
    m_count = static_cast<int>(m_matches.size());
    if (m_count == 0) {
        HideList();
        return;
    }
    std::stable_sort(m_matches.begin(), m_matches.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    if (m_count != m_suggestions.size()) m_selected = -1;
    if (m_selected >= m_count) m_selected = -1;

    QSize size(m_edit->width(), std::min(m_count, kMaxVisibleRows) * m_rowHeight + 2 * kBorder);
    if (m_userSize.isValid()) size = m_userSize;
    move(m_edit->mapToGlobal(QPoint(0, m_edit->height())));
    resize(size);
    UpdateScrollBar();
    update();
    if (!isVisible()) {
        if (QWidget* owner = OwnerWindow()) m_ownerRect = owner->frameGeometry();
        show();
        m_moveTimer.start();
    }
}

QRect CACListWnd::RowsArea() const {
    QRect r = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
    if (m_count > m_rowsFit) r.setRight(r.right() - m_scrollBar->sizeHint().width());
    return r;
}

QRect CACListWnd::SizeGripRect() const {
    const int s = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return QRect(width() - kBorder - s, height() - kBorder - s, s, s);
}

void CACListWnd::UpdateScrollBar() {
    const QRect inner = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
    m_rowsFit = std::max(0, inner.height() / m_rowHeight);
    const bool needed = m_count > m_rowsFit;
    if (needed) {
        const int w = m_scrollBar->sizeHint().width();
        // The grip square stays free below the scroll bar.
        const int gripH = SizeGripRect().height();
        m_scrollBar->setGeometry(inner.right() - w + 1, inner.top(), w, std::max(0, inner.height() - gripH));
        m_scrollBar->setPageStep(std::max(1, m_rowsFit));
        m_scrollBar->setRange(0, std::max(0, m_count - m_rowsFit));
    }
    m_scrollBar->setVisible(needed);
    // The end of the list never leaves empty rows below it.
    SetFirstVisible(std::min(m_first, std::max(0, m_count - m_rowsFit)));
}

void CACListWnd::SetFirstVisible(int first) {
    first = std::clamp(first, 0, std::max(0, m_count - m_rowsFit));
    m_first = first;
    if (m_scrollBar->value() != first) {
        const QSignalBlocker block(m_scrollBar);
        m_scrollBar->setValue(first);
    }
    update();
}

int CACListWnd::RowAt(const QPoint& pos) const {
    const QRect area = RowsArea();
    if (!area.contains(pos)) return -1;
    const int row = m_first + (pos.y() - area.top()) / m_rowHeight;
    if (row - m_first >= m_rowsFit || row >= m_count) return -1;
    return row;
}

bool CACListWnd::HandleKey(int key) {
    if (m_count == 0) return false;
    int sel = m_selected;
    const int page = std::max(1, m_rowsFit);
    switch (key) {
    case Qt::Key_Up: sel = sel - 1 < 0 ? m_count - 1 : sel - 1; break;
    case Qt::Key_Down: sel = sel + 1 >= m_count ? 0 : sel + 1; break;
    case Qt::Key_PageUp: sel = std::max(0, sel - page); break;
    case Qt::Key_PageDown: sel = std::min(m_count - 1, sel + page); break;
    case Qt::Key_Home: sel = 0; break;
    case Qt::Key_End: sel = m_count - 1; break;
    default: return false;
    }
    Select(sel);
    EnsureVisible(sel);
    PutSelectionIntoField();
    return true;
}

void CACListWnd::Select(int index) {
    if (index == m_selected) return;
    m_selected = index;
    update();
}

void CACListWnd::EnsureVisible(int index) {
    if (index < 0 || (index >= m_first && index < m_first + m_rowsFit)) {
        m_animateTimer.stop();
        return;
    }
    if (m_count <= kAnimateLimit) {
        // A short list glides row by row, so the eye can follow a wrap-around.
        m_animateTarget = index;
        AnimateStep();
        if (m_animateTarget >= 0) m_animateTimer.start();
    } else {
        m_animateTimer.stop();
        SetFirstVisible(index < m_first ? index : index - m_rowsFit + 1);
    }
}

void CACListWnd::AnimateStep() {
    const int t = m_animateTarget;
    if (t < 0 || t >= m_count || (t >= m_first && t < m_first + m_rowsFit)) {
        m_animateTarget = -1;
        m_animateTimer.stop();
        return;
    }
    SetFirstVisible(t < m_first ? m_first - 1 : m_first + 1);
    repaint();
}

void CACListWnd::PutSelectionIntoField() {
    if (m_selected >= 0 && m_selected < m_count) emit SelectionChosen(m_matches.at(m_selected));
}

void CACListWnd::HideList() {
    m_clickHideTimer.stop();
    m_animateTimer.stop();
    m_animateTarget = -1;
    m_dragging = false;
    hide();
}

void CACListWnd::hideEvent(QHideEvent* event) {
    m_moveTimer.stop();
    QWidget::hideEvent(event);
}

void CACListWnd::CheckOwnerMoved() {
    QWidget* owner = OwnerWindow();
    if (!owner || owner->frameGeometry() != m_ownerRect) HideList();
}

QSize CACListWnd::MinimumGripSize() const {
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int thumb = style()->pixelMetric(QStyle::PM_ScrollBarSliderMin, nullptr, this);
    const int scrollMin = 2 * kBorder + 2 * extent + thumb;
    const int allRows = m_count * m_rowHeight + 2 * kBorder;
    return QSize(m_edit ? m_edit->width() : 0, std::min(allRows, scrollMin));
}

void CACListWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateScrollBar();
}

void CACListWnd::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        const QPoint delta = event->globalPosition().toPoint() - m_dragStart;
        const QSize min = MinimumGripSize();
        const QSize size(std::max(min.width(), m_dragStartSize.width() + delta.x()),
                         std::max(min.height(), m_dragStartSize.height() + delta.y()));
        m_userSize = size;
        resize(size);
        return;
    }
    const bool onGrip = SizeGripRect().contains(event->position().toPoint());
    setCursor(onGrip ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
    const int row = RowAt(event->position().toPoint());
    if (row >= 0) Select(row);
}

void CACListWnd::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        HideList();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    if (SizeGripRect().contains(pos)) {
        m_dragging = true;
        m_dragStart = event->globalPosition().toPoint();
        m_dragStartSize = size();
        return;
    }
    const int row = RowAt(pos);
    if (row < 0) return;
    Select(row);
    EnsureVisible(row);
    PutSelectionIntoField();
    repaint();
    // The chosen row stays lit for a moment before the list goes away.
    m_clickHideTimer.start();
}

void CACListWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_dragging = false;
}

void CACListWnd::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) SetFirstVisible(m_first - 3 * steps);
    event->accept();
}

void CACListWnd::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        HideList();
        return;
    }
    if (!HandleKey(event->key())) QWidget::keyPressEvent(event);
}

void CACListWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Base));
    p.setPen(pal.color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    const QRect area = RowsArea();
    p.setClipRect(area);
    p.setFont(font());
    const QFontMetrics fm(font());
    for (int i = 0; i < m_rowsFit && m_first + i < m_count; ++i) {
        const int index = m_first + i;
        const QRect row(area.left(), area.top() + i * m_rowHeight, area.width(), m_rowHeight);
        QColor fg = pal.color(QPalette::Text);
        if (index == m_selected) {
            p.fillRect(row, pal.color(QPalette::Highlight));
            fg = pal.color(QPalette::HighlightedText);
        }
        p.setPen(fg);
        const QRect textRect = row.adjusted(2, 0, -2, 0);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fm.elidedText(m_matches.at(index), Qt::ElideRight, textRect.width()));
    }
    p.setClipping(false);

    // Size grip: three short diagonals in the bottom-right corner.
    const QRect grip = SizeGripRect();
    for (int k = 1; k <= 3; ++k) {
        const int d = k * 4;
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(grip.right() - d + 1, grip.bottom(), grip.right(), grip.bottom() - d + 1);
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(grip.right() - d, grip.bottom(), grip.right(), grip.bottom() - d);
    }
}
