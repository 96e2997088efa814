// Dialog layouts are given in dialog units: a quarter of the font's average
// character width across, an eighth of its height down. Converting through the
// widget's own font keeps the proportions on every font and screen.
#pragma once

#include <QFontMetrics>
#include <QRect>

namespace dialogUnits {

struct BaseUnits {
    int x;  // average character width, pixels
    int y;  // character height, pixels
};

inline BaseUnits of(const QFontMetrics& fm) {
    const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int x = (fm.horizontalAdvance(sample) / 26 + 1) / 2;
    return {x > 0 ? x : 1, fm.height() > 0 ? fm.height() : 1};
}

inline int toX(const BaseUnits& b, int du) { return (du * b.x + 2) / 4; }
inline int toY(const BaseUnits& b, int du) { return (du * b.y + 4) / 8; }

inline QRect toPixels(const BaseUnits& b, int x, int y, int w, int h) {
    return QRect(toX(b, x), toY(b, y), toX(b, w), toY(b, h));
}

}  // namespace dialogUnits
