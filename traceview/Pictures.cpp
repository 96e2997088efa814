#include "traceview/Pictures.h"

#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace pictures {
namespace {

const QColor kDeepBlue(8, 40, 80);
const QColor kMidBlue(22, 86, 150);
const QColor kCyan(80, 200, 255);
const QColor kPale(214, 236, 255);
const QColor kGreen(40, 220, 90);
const QColor kYellow(255, 220, 40);
const QColor kRed(240, 60, 40);

QPixmap canvas(int w, int h, qreal dpr) {
    QPixmap pm(qRound(w * dpr), qRound(h * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    return pm;
}

// The route mark: hops climbing from the lower left to the destination ring.
// Drawn in a unit box of 100 × 100, scaled by the caller.
void routeMark(QPainter& p, bool detailed) {
    const QPointF hops[] = {{16, 78}, {38, 60}, {58, 66}, {80, 34}};
    QPainterPath path(hops[0]);
    for (int i = 1; i < 4; ++i) path.lineTo(hops[i]);
    p.setPen(QPen(kPale, detailed ? 6 : 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(kCyan);
    const qreal r = detailed ? 7 : 9;
    for (int i = 0; i < 3; ++i) p.drawEllipse(hops[i], r, r);
    // The destination: a ring with its centre lit, the port that answered.
    p.setPen(QPen(kGreen, detailed ? 6 : 8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(hops[3], 14, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(hops[3], 5.5, 5.5);
}

void performanceStrip(QPainter& p, const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0.0, kGreen);
    g.setColorAt(0.45, kYellow);
    g.setColorAt(1.0, kRed);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

void paintApplicationIcon(QPainter& p, const QRectF& box) {
    const qreal s = std::min(box.width(), box.height());
    p.save();
    p.translate(box.center().x() - s / 2, box.center().y() - s / 2);
    p.scale(s / 100.0, s / 100.0);
    QLinearGradient ground(0, 0, 0, 100);
    ground.setColorAt(0, kMidBlue);
    ground.setColorAt(1, kDeepBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(QRectF(2, 2, 96, 96), 20, 20);
    const bool detailed = s >= 24;
    routeMark(p, detailed);
    if (detailed) performanceStrip(p, QRectF(14, 86, 72, 6));
    p.restore();
}

void paintTracePaneIcon(QPainter& p, const QRectF& box, bool fullColour) {
    const qreal s = std::min(box.width(), box.height());
    p.save();
    p.translate(box.center().x() - s / 2, box.center().y() - s / 2);
    p.scale(s / 16.0, s / 16.0);
    p.setPen(Qt::NoPen);
    p.setBrush(fullColour ? kDeepBlue : QColor(0, 0, 128));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 2.5, 2.5);
    // Three hop rows, each a hop dot and its bar.
    const QColor bars[] = {fullColour ? kGreen : QColor(0, 255, 0), fullColour ? kYellow : QColor(255, 255, 0),
                           fullColour ? kRed : QColor(255, 0, 0)};
    const qreal widths[] = {4, 6.5, 9};
    for (int i = 0; i < 3; ++i) {
        const qreal y = 3 + i * 4;
        p.setBrush(fullColour ? kCyan : QColor(0, 255, 255));
        p.drawEllipse(QPointF(3.5, y + 1), 1.5, 1.5);
        p.setBrush(bars[i]);
        p.drawRect(QRectF(6, y, widths[i], 2));
    }
    p.restore();
}

void paintServerIcon(QPainter& p, const QRectF& box) {
    const qreal s = std::min(box.width(), box.height());
    p.save();
    p.translate(box.center().x() - s / 2, box.center().y() - s / 2);
    p.scale(s / 16.0, s / 16.0);
    QLinearGradient metal(0, 0, 16, 0);
    metal.setColorAt(0, QColor(120, 140, 165));
    metal.setColorAt(1, QColor(70, 88, 112));
    p.setPen(QPen(QColor(30, 40, 55), 0.8));
    p.setBrush(metal);
    p.drawRoundedRect(QRectF(3, 1, 10, 14), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(25, 32, 45));
    p.drawRect(QRectF(5, 4, 6, 1.5));
    p.drawRect(QRectF(5, 7, 6, 1.5));
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(10.2, 12), 1.2, 1.2);
    p.restore();
}

// An icon that paints itself at every size it is asked for.
class PaintedIconEngine : public QIconEngine {
public:
    explicit PaintedIconEngine(int id) : m_id(id) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (mode == QIcon::Disabled) painter->setOpacity(0.4);
        switch (m_id) {
            case kApplicationIcon: paintApplicationIcon(*painter, rect); break;
            case kTracePaneIcon: paintTracePaneIcon(*painter, rect, true); break;
            case kTracePaneIconLow: paintTracePaneIcon(*painter, rect, false); break;
            case kServerIcon: paintServerIcon(*painter, rect); break;
            default: break;
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine* clone() const override { return new PaintedIconEngine(m_id); }
    QString key() const override { return QStringLiteral("tolvane-painted"); }

private:
    int m_id;
};

}  // namespace

QIcon icon(int id) {
    switch (id) {
        case kApplicationIcon:
        case kTracePaneIcon:
        case kTracePaneIconLow:
        case kServerIcon:
            return QIcon(new PaintedIconEngine(id));
        default:
            return {};
    }
}

QPixmap emptyPaneBackground(qreal dpr) {
    QPixmap pm = canvas(kEmptyPaneWidth, kEmptyPaneHeight, dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // A faint grid of dots: the network the routes cross.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 170, 230, 40));
    for (int y = 20; y < kEmptyPaneHeight; y += 28)
        for (int x = 20; x < kEmptyPaneWidth; x += 28) p.drawEllipse(QPointF(x, y), 1.4, 1.4);

    // A route from the lower left to a destination on the right, hop by hop.
    const QPointF hops[] = {{70, 350}, {210, 280}, {330, 315}, {470, 220}, {610, 250}, {760, 160}, {930, 100}};
    constexpr int hopCount = 7;
    QPainterPath path(hops[0]);
    for (int i = 1; i < hopCount; ++i) {
        const QPointF a = hops[i - 1], b = hops[i];
        path.cubicTo(QPointF((a.x() + b.x()) / 2, a.y()), QPointF((a.x() + b.x()) / 2, b.y()), b);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(80, 200, 255, 50), 14, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
    p.setPen(QPen(QColor(170, 220, 255, 170), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
    for (int i = 0; i + 1 < hopCount; ++i) {
        QRadialGradient glow(hops[i], 22);
        glow.setColorAt(0, QColor(80, 200, 255, 140));
        glow.setColorAt(1, QColor(80, 200, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(hops[i], 22, 22);
        p.setBrush(kCyan);
        p.drawEllipse(hops[i], 7, 7);
        p.setBrush(kPale);
        p.drawEllipse(hops[i], 3, 3);
    }
    const QPointF dest = hops[hopCount - 1];
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(40, 220, 90, 90), 10));
    p.drawEllipse(dest, 34, 34);
    p.setPen(QPen(kGreen, 5));
    p.drawEllipse(dest, 22, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(dest, 8, 8);

    // What the pane is for, where a pane of any size shows it.
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(30);
    title.setBold(true);
    p.setFont(title);
    p.setPen(kPale);
    p.drawText(QPointF(40, 64), QStringLiteral("TCP Trace Route Details"));
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(15);
    p.setFont(body);
    p.setPen(QColor(170, 205, 240));
    p.drawText(QPointF(42, 96), QStringLiteral("Select a server and choose \u201cStart TCP Trace Route\u201d."));
    p.drawText(QPointF(42, 118), QStringLiteral("Each trace opens in its own tab here, one row per hop."));
    performanceStrip(p, QRectF(42, 136, 220, 8));
    return pm;
}

QPixmap captionBanner(qreal dpr) {
    QPixmap pm = canvas(kBannerWidth, kBannerHeight, dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    paintApplicationIcon(p, QRectF(10, 8, 56, 56));

    QFont word(QStringLiteral("DejaVu Sans"));
    word.setPixelSize(30);
    word.setBold(true);
    p.setFont(word);
    p.setPen(Qt::white);
    p.drawText(QPointF(80, 38), QStringLiteral("Marrowby"));
    QFont tag(QStringLiteral("DejaVu Sans"));
    tag.setPixelSize(13);
    p.setFont(tag);
    p.setPen(kPale);
    p.drawText(QPointF(82, 58), QStringLiteral("Tolvane \u2014 TCP port tests and trace routes"));

    // On the right, a route of hops with its performance strip.
    const QPointF hops[] = {{440, 50}, {510, 30}, {580, 44}, {650, 22}, {725, 34}};
    p.setPen(QPen(QColor(170, 220, 255, 160), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path(hops[0]);
    for (int i = 1; i < 5; ++i) path.lineTo(hops[i]);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        p.setBrush(kCyan);
        p.drawEllipse(hops[i], 5, 5);
    }
    p.setPen(QPen(kGreen, 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(hops[4], 9, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(hops[4], 3.5, 3.5);
    performanceStrip(p, QRectF(440, 60, 285, 5));
    return pm;
}

}  // namespace pictures
