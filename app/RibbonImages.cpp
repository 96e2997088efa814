#include "app/RibbonImages.h"

#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

namespace ribbon_images {
namespace {

// Every picture is drawn on a 32 x 32 grid; Paint scales it.
void Page(QPainter& p, QColor fill = QColor(0xfd, 0xfd, 0xfd)) {
    QPainterPath path;
    path.moveTo(7, 3);
    path.lineTo(20, 3);
    path.lineTo(26, 9);
    path.lineTo(26, 29);
    path.lineTo(7, 29);
    path.closeSubpath();
    QLinearGradient g(7, 3, 26, 29);
    g.setColorAt(0, fill);
    g.setColorAt(1, fill.darker(112));
    p.setPen(QPen(QColor(0x6b, 0x7b, 0x8f), 1.2));
    p.setBrush(g);
    p.drawPath(path);
    QPainterPath fold;
    fold.moveTo(20, 3);
    fold.lineTo(20, 9);
    fold.lineTo(26, 9);
    p.setBrush(QColor(0xd8, 0xe0, 0xea));
    p.drawPath(fold);
}

void Server(QPainter& p, const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, QColor(0x4a, 0x5a, 0x6e));
    g.setColorAt(0.5, QColor(0x7d, 0x8e, 0xa3));
    g.setColorAt(1, QColor(0x3e, 0x4b, 0x5c));
    p.setPen(QPen(QColor(0x25, 0x2e, 0x3a), 1.0));
    p.setBrush(g);
    p.drawRoundedRect(r, 1.5, 1.5);
    const qreal slot = r.height() / 3.0;
    for (int i = 0; i < 3; ++i) {
        const qreal y = r.top() + slot * i + slot / 2.0;
        p.setPen(QPen(QColor(0x1d, 0x24, 0x2e), 1.0));
        p.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 7, y));
        p.setPen(Qt::NoPen);
        p.setBrush(i == 0 ? QColor(0x5c, 0xe0, 0x5c) : QColor(0x9f, 0xd8, 0xff));
        p.drawEllipse(QPointF(r.right() - 3.5, y), 1.3, 1.3);
    }
}

void Badge(QPainter& p, QPointF c, QColor colour) {
    QRadialGradient g(c - QPointF(2, 2), 9);
    g.setColorAt(0, colour.lighter(150));
    g.setColorAt(1, colour);
    p.setPen(QPen(colour.darker(160), 1.0));
    p.setBrush(g);
    p.drawEllipse(c, 6.5, 6.5);
}

void Plus(QPainter& p, QPointF c) {
    Badge(p, c, QColor(0x2e, 0x9e, 0x3a));
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(-3.3, 0), c + QPointF(3.3, 0));
    p.drawLine(c + QPointF(0, -3.3), c + QPointF(0, 3.3));
}

void Cross(QPainter& p, QPointF c) {
    Badge(p, c, QColor(0xd0, 0x2e, 0x2e));
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(-2.8, -2.8), c + QPointF(2.8, 2.8));
    p.drawLine(c + QPointF(-2.8, 2.8), c + QPointF(2.8, -2.8));
}

void Circular(QPainter& p, QPointF c, qreal radius, QColor colour) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, radius / 2.6, Qt::SolidLine, Qt::RoundCap));
    const QRectF r(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    p.drawArc(r, 40 * 16, 280 * 16);
    // The arrow head at the arc's open end.
    const QPointF tip = c + QPointF(radius * 0.77, -radius * 0.64);
    QPainterPath head;
    head.moveTo(tip + QPointF(radius * 0.55, radius * 0.2));
    head.lineTo(tip + QPointF(-radius * 0.15, -radius * 0.6));
    head.lineTo(tip + QPointF(-radius * 0.35, radius * 0.55));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(head);
}

void Pencil(QPainter& p) {
    p.save();
    p.translate(19, 17);
    p.rotate(45);
    p.setPen(QPen(QColor(0x6a, 0x4a, 0x10), 1.0));
    QLinearGradient g(0, -3, 0, 3);
    g.setColorAt(0, QColor(0xff, 0xd8, 0x5a));
    g.setColorAt(1, QColor(0xe0, 0x9a, 0x10));
    p.setBrush(g);
    p.drawRect(QRectF(-9, -3, 15, 6));
    p.setBrush(QColor(0xf0, 0xa0, 0xa0));
    p.drawRect(QRectF(-12, -3, 3, 6));
    QPainterPath tip;
    tip.moveTo(6, -3);
    tip.lineTo(11, 0);
    tip.lineTo(6, 3);
    tip.closeSubpath();
    p.setBrush(QColor(0xf2, 0xdc, 0xb0));
    p.drawPath(tip);
    p.restore();
}

void Floppy(QPainter& p) {
    QLinearGradient g(4, 4, 28, 28);
    g.setColorAt(0, QColor(0x4d, 0x7f, 0xc9));
    g.setColorAt(1, QColor(0x1f, 0x4a, 0x8f));
    p.setPen(QPen(QColor(0x14, 0x2f, 0x5c), 1.2));
    p.setBrush(g);
    QPainterPath body;
    body.moveTo(4, 4);
    body.lineTo(25, 4);
    body.lineTo(28, 7);
    body.lineTo(28, 28);
    body.lineTo(4, 28);
    body.closeSubpath();
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf4, 0xf6, 0xfa));
    p.drawRect(QRectF(8, 4.6, 15, 9));
    p.setBrush(QColor(0x1a, 0x2a, 0x44));
    p.drawRect(QRectF(18, 6, 3, 6));
    p.setBrush(QColor(0xcf, 0xd6, 0xe0));
    p.drawRect(QRectF(8, 18, 16, 9.4));
}

void Route(QPainter& p, bool large) {
    const QPointF hops[] = {{5, 26}, {12, 14}, {20, 20}, {27, 6}};
    p.setPen(QPen(QColor(0x2a, 0x6c, 0xc8), large ? 2.2 : 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(hops, 4);
    for (int i = 0; i < 4; ++i) {
        const QColor c = i == 3 ? QColor(0x2e, 0xb0, 0x3a) : QColor(0xf2, 0xa9, 0x1c);
        p.setPen(QPen(c.darker(170), 1.0));
        p.setBrush(c);
        p.drawEllipse(hops[i], i == 3 ? 4.0 : 3.2, i == 3 ? 4.0 : 3.2);
    }
}

void Frame(QPainter& p, QRectF r, QColor title) {
    p.setPen(QPen(QColor(0x4a, 0x5a, 0x70), 1.0));
    p.setBrush(QColor(0xfb, 0xfc, 0xfe));
    p.drawRect(r);
    p.setPen(Qt::NoPen);
    p.setBrush(title);
    p.drawRect(QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 1, 4));
}

void Logo(QPainter& p) {
    // The application's mark: a sonar-like ring with a path of hops toward a target.
    QRadialGradient g(QPointF(12, 10), 22);
    g.setColorAt(0, QColor(0x3f, 0x9b, 0xf0));
    g.setColorAt(1, QColor(0x0b, 0x3d, 0x7a));
    p.setPen(QPen(QColor(0x06, 0x24, 0x4a), 1.0));
    p.setBrush(g);
    p.drawEllipse(QPointF(16, 16), 14.5, 14.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1.2));
    p.drawEllipse(QPointF(16, 16), 10, 10);
    p.drawEllipse(QPointF(16, 16), 5.5, 5.5);
    const QPointF hops[] = {{7, 23}, {12, 15}, {18, 18}, {24, 9}};
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(hops, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xc6, 0x4a));
    for (int i = 0; i < 3; ++i) p.drawEllipse(hops[i], 2.2, 2.2);
    p.setBrush(QColor(0x5c, 0xe0, 0x5c));
    p.drawEllipse(hops[3], 3.0, 3.0);
}

void Draw(QPainter& p, Picture picture) {
    switch (picture) {
    case Picture::New:
        Page(p);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0xc6, 0x2a));
        {
            QPainterPath star;
            const QPointF c(9, 9);
            for (int i = 0; i < 10; ++i) {
                const qreal r = i % 2 ? 2.4 : 6.0;
                const qreal a = i * 3.14159265 / 5;
                const QPointF pt = c + QPointF(r * std::sin(a), -r * std::cos(a));
                i == 0 ? star.moveTo(pt) : star.lineTo(pt);
            }
            star.closeSubpath();
            p.setPen(QPen(QColor(0xb0, 0x7a, 0x00), 0.8));
            p.drawPath(star);
        }
        break;
    case Picture::Open: {
        QLinearGradient back(0, 6, 0, 28);
        back.setColorAt(0, QColor(0xf7, 0xd2, 0x6a));
        back.setColorAt(1, QColor(0xd9, 0xa2, 0x2a));
        p.setPen(QPen(QColor(0x8a, 0x60, 0x10), 1.1));
        p.setBrush(back);
        QPainterPath rear;
        rear.moveTo(3, 27);
        rear.lineTo(3, 7);
        rear.lineTo(11, 7);
        rear.lineTo(13, 10);
        rear.lineTo(25, 10);
        rear.lineTo(25, 27);
        rear.closeSubpath();
        p.drawPath(rear);
        QLinearGradient front(0, 14, 0, 28);
        front.setColorAt(0, QColor(0xff, 0xe8, 0x9a));
        front.setColorAt(1, QColor(0xf0, 0xbb, 0x3a));
        p.setBrush(front);
        QPainterPath lid;
        lid.moveTo(3, 27);
        lid.lineTo(8, 14);
        lid.lineTo(30, 14);
        lid.lineTo(25, 27);
        lid.closeSubpath();
        p.drawPath(lid);
        break;
    }
    case Picture::Save:
        Floppy(p);
        break;
    case Picture::SaveAs:
        Floppy(p);
        Pencil(p);
        break;
    case Picture::Close:
        Page(p);
        Cross(p, QPointF(22, 23));
        break;
    case Picture::Exit: {
        p.setPen(QPen(QColor(0x5a, 0x3a, 0x1a), 1.2));
        p.setBrush(QColor(0xb8, 0x7a, 0x40));
        p.drawRect(QRectF(6, 4, 14, 24));
        p.setBrush(QColor(0xff, 0xd8, 0x5a));
        p.drawEllipse(QPointF(17, 17), 1.3, 1.3);
        p.setPen(QPen(QColor(0x2e, 0x9e, 0x3a), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(19, 16), QPointF(29, 16));
        p.drawLine(QPointF(25, 12), QPointF(29, 16));
        p.drawLine(QPointF(25, 20), QPointF(29, 16));
        break;
    }
    case Picture::Undo:
    case Picture::Redo: {
        // A hooked arrow turning back (Redo: the same, mirrored).
        if (picture == Picture::Redo) p.setTransform(QTransform(-1, 0, 0, 1, 32, 0), true);
        p.setPen(QPen(QColor(0x1c, 0x5f, 0xb8), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath hook;
        hook.moveTo(25, 26);
        hook.cubicTo(28, 14, 20, 9, 10, 12);
        p.drawPath(hook);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1c, 0x5f, 0xb8));
        const QPointF head[] = {{4, 12.5}, {12, 5}, {13, 19}};
        p.drawPolygon(head, 3);
        break;
    }
    case Picture::AddServer:
        Server(p, QRectF(4, 5, 20, 19));
        Plus(p, QPointF(23.5, 23.5));
        break;
    case Picture::RerunAll:
        Server(p, QRectF(3, 3, 15, 11));
        Server(p, QRectF(3, 17, 15, 11));
        Circular(p, QPointF(23, 16), 6.5, QColor(0x2e, 0x9e, 0x3a));
        break;
    case Picture::RerunPortOpen:
        Server(p, QRectF(3, 4, 17, 17));
        Circular(p, QPointF(22, 21), 7, QColor(0x2e, 0x9e, 0x3a));
        break;
    case Picture::EditServer:
        Server(p, QRectF(3, 4, 18, 17));
        Pencil(p);
        break;
    case Picture::DeleteServer:
        Server(p, QRectF(4, 4, 19, 18));
        Cross(p, QPointF(23.5, 23.5));
        break;
    case Picture::StartTrace:
        Route(p, true);
        break;
    case Picture::KeepSortedOrder: {
        // Rows from short to long beside a downward arrow: the order that is kept.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x4a, 0x5a, 0x6e));
        for (int i = 0; i < 4; ++i) p.drawRoundedRect(QRectF(3, 4 + 6.5 * i, 6 + 3.5 * i, 4), 1, 1);
        p.setBrush(QColor(0x1c, 0x5f, 0xb8));
        const QPointF arrow[] = {{24, 4}, {28, 4}, {28, 20}, {31, 20}, {26, 28}, {21, 20}, {24, 20}};
        p.drawPolygon(arrow, 7);
        break;
    }
    case Picture::Windows:
        Frame(p, QRectF(3, 4, 18, 14), QColor(0x7a, 0x9c, 0xcc));
        Frame(p, QRectF(10, 13, 19, 15), QColor(0x2a, 0x6c, 0xc8));
        break;
    case Picture::About:
        Badge(p, QPointF(16, 16), QColor(0x1f, 0x62, 0xc0));
        p.save();
        p.translate(16, 16);
        p.scale(2.0, 2.0);
        p.translate(-16, -16);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 12.8), 0.95, 0.95);
        p.drawRoundedRect(QRectF(15.1, 14.6, 1.8, 5.0), 0.5, 0.5);
        p.restore();
        break;
    case Picture::Panel:
        Frame(p, QRectF(4, 6, 24, 20), QColor(0x2a, 0x6c, 0xc8));
        break;
    case Picture::PortOpenPanel:
        Server(p, QRectF(6, 5, 20, 22));
        break;
    case Picture::Launch:
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2.4));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(6, 6), QPointF(6, 26));
        p.drawLine(QPointF(6, 6), QPointF(26, 6));
        p.drawLine(QPointF(11, 11), QPointF(25, 25));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x40, 0x40, 0x40));
        {
            QPainterPath head;
            head.moveTo(27, 27);
            head.lineTo(27, 16);
            head.lineTo(16, 27);
            head.closeSubpath();
            p.drawPath(head);
        }
        break;
    case Picture::Application:
        Logo(p);
        break;
    }
}

}  // namespace

void Paint(QPainter& painter, Picture p, const QRectF& box) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(box.width() / 32.0, box.height() / 32.0);
    Draw(painter, p);
    painter.restore();
}

QIcon Icon(Picture p) {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        Paint(painter, p, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon FromBitmap(int bitmap, int index) {
    struct Entry {
        int bitmap;
        int index;
        Picture picture;
    };
    static const Entry table[] = {
        {314, 0, Picture::About},        {314, 7, Picture::Panel},
        {314, 27, Picture::PortOpenPanel}, {315, 0, Picture::Application},
        {316, 0, Picture::New},          {316, 1, Picture::Open},
        {316, 2, Picture::Save},         {316, 3, Picture::SaveAs},
        {316, 9, Picture::Close},        {316, 15, Picture::Exit},
        {316, 4, Picture::Undo},         {316, 5, Picture::Redo},
        {319, 0, Picture::RerunPortOpen},    {319, 5, Picture::EditServer},
        {319, 8, Picture::DeleteServer}, {318, 5, Picture::KeepSortedOrder},
        {318, 0, Picture::AddServer},    {318, 1, Picture::RerunAll},
        {318, 3, Picture::StartTrace},   {318, 4, Picture::Windows},
    };
    // Bitmap 317 holds the large "File" images at the same indexes as 316.
    const int lookup = bitmap == 317 ? 316 : bitmap;
    for (const Entry& e : table)
        if (e.bitmap == lookup && e.index == index) return Icon(e.picture);
    return {};
}

}  // namespace ribbon_images
