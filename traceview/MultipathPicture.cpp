#include "traceview/MultipathPicture.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

namespace {

// A colour between two of the palette's, so the picture follows light and
// dark themes alike.
QColor mix(const QColor& a, const QColor& b, qreal share) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * share),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * share),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * share));
}

}  // namespace

MultipathPicture::MultipathPicture(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("multipathPicture"));
    setAccessibleName(tr("Paths"));
    setMouseTracking(true);
    LayOut();
}

QString MultipathPicture::EmptyText() { return tr("No paths to show yet"); }

void MultipathPicture::SetModel(MultipathPictureModel model) {
    m_model = std::move(model);
    LayOut();
}

void MultipathPicture::LayOut() {
    m_layout = layOutMultipathPicture(m_model, fontMetrics());
    updateGeometry();
    update();
}

QSize MultipathPicture::sizeHint() const {
    if (!m_model.boxes.empty()) return m_layout.size;
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(EmptyText()) + 4 * metrics.averageCharWidth(), 4 * metrics.height()};
}

QSize MultipathPicture::minimumSizeHint() const { return sizeHint(); }

QPoint MultipathPicture::PictureOrigin() const {
    return {std::max(0, (width() - m_layout.size.width()) / 2), std::max(0, (height() - m_layout.size.height()) / 2)};
}

int MultipathPicture::BoxAt(QPoint widgetPoint) const { return m_layout.boxAt(widgetPoint - PictureOrigin()); }

QString MultipathPicture::ToolTipAt(QPoint widgetPoint) const {
    const int at = BoxAt(widgetPoint);
    if (at < 0) return {};
    const auto box = static_cast<std::size_t>(at);
    const QString tip = QString::fromStdString(m_model.boxes[box].tooltip);
    // A label cut short in the box is told whole here.
    const QString label = QString::fromStdString(m_model.boxes[box].label);
    if (m_layout.texts[box] == label || label.trimmed().isEmpty()) return tip;
    return tip.isEmpty() ? label : label + QStringLiteral("\n") + tip;
}

bool MultipathPicture::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = ToolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // The tip stays while the pointer is inside the same box.
            QRect box = m_layout.boxes[static_cast<std::size_t>(BoxAt(help->pos()))];
            QToolTip::showText(help->globalPos(), tip, this, box.translated(PictureOrigin()));
        }
        return true;
    }
    return QWidget::event(event);
}

void MultipathPicture::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) LayOut();
    QWidget::changeEvent(event);
}

void MultipathPicture::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QPalette& pal = palette();
    const QColor base = pal.color(QPalette::Base);
    const QColor text = pal.color(QPalette::Text);
    const QColor accent = pal.color(QPalette::Highlight);
    p.fillRect(rect(), base);
    if (m_model.boxes.empty()) {
        p.setPen(pal.color(QPalette::PlaceholderText));
        p.drawText(rect(), Qt::AlignCenter, EmptyText());
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(PictureOrigin());
    // Only what the scrolled view uncovers is drawn again.
    const QRectF dirty = QRectF(event->rect().translated(-PictureOrigin())).adjusted(-2, -2, 2, 2);

    p.setPen(pal.color(QPalette::PlaceholderText));
    for (const auto& column : m_layout.columns) p.drawText(column.title, Qt::AlignCenter, column.titleText);

    p.setBrush(Qt::NoBrush);
    const QPen linkPen(mix(base, text, 0.55), 1.4);
    QPen quietPen = linkPen;  // to or from a silent box: flows, not a seen link
    quietPen.setStyle(Qt::DashLine);
    for (const auto& link : m_layout.links) {
        // A level link's rectangle has no height, and an empty one meets nothing.
        if (!link.path.controlPointRect().adjusted(-1, -1, 1, 1).intersects(dirty)) continue;
        p.setPen(m_model.boxes[link.from].silent || m_model.boxes[link.to].silent ? quietPen : linkPen);
        p.drawPath(link.path);
    }

    const QColor frame = mix(base, text, 0.45);
    const QColor fill = mix(base, text, 0.06);
    for (std::size_t i = 0; i < m_model.boxes.size(); ++i) {
        const MultipathPictureBox& box = m_model.boxes[i];
        const QRectF r = QRectF(m_layout.boxes[i]).adjusted(0.5, 0.5, -0.5, -0.5);
        if (!r.intersects(dirty)) continue;
        if (box.destination) {
            p.setPen(QPen(accent, 2.2));
            p.setBrush(mix(base, accent, 0.22));
        } else if (box.silent) {
            p.setPen(QPen(frame, 1.0, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
        } else {
            p.setPen(QPen(frame, 1.0));
            p.setBrush(fill);
        }
        p.drawRoundedRect(r, 4, 4);
        p.setPen(box.silent ? pal.color(QPalette::PlaceholderText) : text);
        p.drawText(r, Qt::AlignCenter, m_layout.texts[i]);
    }
}
