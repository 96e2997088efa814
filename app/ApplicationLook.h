// The visual looks 210..218 as Qt styles and palettes, applied to the whole
// application. 210 is the classic Windows style; the others are Fusion with a
// palette of their own; 216 (black) is the default. Every text colour keeps a
// contrast of at least 4.5:1 against the background it is drawn on.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

namespace looks {

constexpr unsigned kFirst = 210;
constexpr unsigned kLast = 218;
constexpr unsigned kDefault = 216;

// The colours our own bars (ribbon, panel captions) paint with.
struct BarColours {
    QColor top;       // top of the ribbon's gradient
    QColor bottom;    // bottom of the ribbon's gradient
    QColor panel;     // panel body
    QColor caption;   // panel caption strip
    QColor captionText;
    QColor tabText;
    QColor frame;     // lines around panels and tabs
};

bool IsLook(unsigned id);
// The Qt style name for a look ("Windows" or "Fusion").
QString StyleName(unsigned id);
// The palette of a look; ids outside 210..218 keep the last Office 2007 colours.
QPalette Palette(unsigned id);
BarColours Bars(unsigned id);
// Sets style and palette on the running application.
void Apply(unsigned id);
// The look last applied (kDefault before the first Apply).
unsigned Current();

}  // namespace looks
