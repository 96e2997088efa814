#include "app/ApplicationLook.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace looks {
namespace {

struct Scheme {
    QColor window, base, alternate, text, button, buttonText, highlight, highlightText;
    BarColours bars;
};

unsigned g_current = kDefault;
// Office 2007 colour styles are 215..218; an unknown id keeps the one in use.
unsigned g_officeColour = kDefault;

Scheme SchemeFor(unsigned id) {
    switch (id) {
    case 210:  // the plain 2000 look: grey face, navy selection
        return {QColor(0xd4, 0xd0, 0xc8), Qt::white, QColor(0xf4, 0xf2, 0xee), Qt::black,
                QColor(0xd4, 0xd0, 0xc8), Qt::black, QColor(0x0a, 0x24, 0x6a), Qt::white,
                {QColor(0xd4, 0xd0, 0xc8), QColor(0xd4, 0xd0, 0xc8), QColor(0xd4, 0xd0, 0xc8),
                 QColor(0x6b, 0x6b, 0x6b), Qt::white, Qt::black, QColor(0x80, 0x80, 0x80)}};
    case 211:  // Office XP: pale grey with a lavender selection
        return {QColor(0xf0, 0xef, 0xeb), Qt::white, QColor(0xf7, 0xf6, 0xf3), Qt::black,
                QColor(0xe8, 0xe6, 0xe1), Qt::black, QColor(0xb6, 0xbd, 0xd2), Qt::black,
                {QColor(0xfc, 0xfc, 0xfb), QColor(0xdb, 0xd8, 0xd1), QColor(0xf7, 0xf6, 0xf3),
                 QColor(0xc4, 0xc1, 0xb8), Qt::black, Qt::black, QColor(0xa7, 0xa6, 0xaa)}};
    case 212:  // XP: warm beige face, bright blue selection
        return {QColor(0xec, 0xe9, 0xd8), Qt::white, QColor(0xf6, 0xf4, 0xec), Qt::black,
                QColor(0xec, 0xe9, 0xd8), Qt::black, QColor(0x31, 0x6a, 0xc5), Qt::white,
                {QColor(0xfd, 0xfd, 0xfa), QColor(0xe0, 0xdc, 0xc5), QColor(0xf4, 0xf2, 0xe8),
                 QColor(0x31, 0x6a, 0xc5), Qt::white, Qt::black, QColor(0xac, 0xa8, 0x99)}};
    case 213:  // Office 2003: light blue bars
        return {QColor(0xe3, 0xef, 0xff), Qt::white, QColor(0xf0, 0xf6, 0xff), Qt::black,
                QColor(0xd6, 0xe6, 0xfc), Qt::black, QColor(0x31, 0x6a, 0xc5), Qt::white,
                {QColor(0xe3, 0xef, 0xff), QColor(0x9e, 0xbe, 0xf5), QColor(0xdb, 0xe9, 0xfd),
                 QColor(0x3b, 0x6a, 0xbd), Qt::white, Qt::black, QColor(0x00, 0x2d, 0x96)}};
    case 214:  // Visual Studio 2005: beige with a blue selection
        return {QColor(0xf5, 0xf4, 0xee), Qt::white, QColor(0xfa, 0xf9, 0xf5), Qt::black,
                QColor(0xee, 0xed, 0xe5), Qt::black, QColor(0x1c, 0x6f, 0xd0), Qt::white,
                {QColor(0xfb, 0xfa, 0xf6), QColor(0xe5, 0xe2, 0xd6), QColor(0xf7, 0xf6, 0xf1),
                 QColor(0xc1, 0xbe, 0xb3), Qt::black, Qt::black, QColor(0xa5, 0xa3, 0x99)}};
    case 215:  // Office 2007 blue
        return {QColor(0xd5, 0xe4, 0xf6), Qt::white, QColor(0xee, 0xf4, 0xfc), Qt::black,
                QColor(0xdb, 0xe8, 0xf8), QColor(0x15, 0x42, 0x8b), QColor(0xff, 0xd5, 0x6e), Qt::black,
                {QColor(0xe4, 0xee, 0xfb), QColor(0xbf, 0xdb, 0xff), QColor(0xd7, 0xe6, 0xf9),
                 QColor(0xc2, 0xd9, 0xf1), QColor(0x15, 0x42, 0x8b), QColor(0x15, 0x42, 0x8b),
                 QColor(0x8d, 0xb2, 0xe3)}};
    case 217:  // Office 2007 silver
        return {QColor(0xe3, 0xe6, 0xec), Qt::white, QColor(0xf2, 0xf4, 0xf7), Qt::black,
                QColor(0xe6, 0xe9, 0xee), QColor(0x3b, 0x3b, 0x3b), QColor(0xff, 0xd5, 0x6e), Qt::black,
                {QColor(0xf4, 0xf5, 0xf8), QColor(0xd0, 0xd4, 0xdd), QColor(0xea, 0xec, 0xf1),
                 QColor(0xc9, 0xcd, 0xd6), QColor(0x4c, 0x53, 0x5c), QColor(0x4c, 0x53, 0x5c),
                 QColor(0xa4, 0xab, 0xb6)}};
    case 218:  // Office 2007 aqua
        return {QColor(0xd9, 0xe6, 0xee), Qt::white, QColor(0xee, 0xf4, 0xf7), Qt::black,
                QColor(0xdc, 0xe8, 0xf0), QColor(0x20, 0x4f, 0x6d), QColor(0xff, 0xd5, 0x6e), Qt::black,
                {QColor(0xe9, 0xf1, 0xf5), QColor(0xc4, 0xd9, 0xe6), QColor(0xde, 0xea, 0xf1),
                 QColor(0xb6, 0xce, 0xde), QColor(0x20, 0x4f, 0x6d), QColor(0x20, 0x4f, 0x6d),
                 QColor(0x8e, 0xae, 0xc4)}};
    default:  // 216, Office 2007 black: dark bars around white documents
        return {QColor(0x53, 0x53, 0x53), Qt::white, QColor(0xf2, 0xf2, 0xf2), Qt::black,
                QColor(0x4a, 0x4a, 0x4a), QColor(0xf0, 0xf0, 0xf0), QColor(0xff, 0xc6, 0x4a), Qt::black,
                {QColor(0x5f, 0x5f, 0x5f), QColor(0x2e, 0x2e, 0x2e), QColor(0x46, 0x46, 0x46),
                 QColor(0x34, 0x34, 0x34), QColor(0xe8, 0xe8, 0xe8), Qt::white,
                 QColor(0x1c, 0x1c, 0x1c)}};
    }
}

unsigned Resolve(unsigned id) {
    return IsLook(id) ? id : g_officeColour;
}

}  // namespace

bool IsLook(unsigned id) { return id >= kFirst && id <= kLast; }

QString StyleName(unsigned id) { return id == 210 ? QStringLiteral("Windows") : QStringLiteral("Fusion"); }

QPalette Palette(unsigned id) {
    const Scheme s = SchemeFor(Resolve(id));
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, s.window);
        p.setColor(group, QPalette::WindowText, s.buttonText);
        p.setColor(group, QPalette::Base, s.base);
        p.setColor(group, QPalette::AlternateBase, s.alternate);
        p.setColor(group, QPalette::Text, s.text);
        p.setColor(group, QPalette::Button, s.button);
        p.setColor(group, QPalette::ButtonText, s.buttonText);
        p.setColor(group, QPalette::Highlight, s.highlight);
        p.setColor(group, QPalette::HighlightedText, s.highlightText);
        p.setColor(group, QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe1));
        p.setColor(group, QPalette::ToolTipText, Qt::black);
        p.setColor(group, QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
        p.setColor(group, QPalette::Light, s.button.lighter(150));
        p.setColor(group, QPalette::Midlight, s.button.lighter(120));
        p.setColor(group, QPalette::Mid, s.button.darker(130));
        p.setColor(group, QPalette::Dark, s.button.darker(160));
        p.setColor(group, QPalette::Shadow, s.button.darker(300));
    }
    const QColor grey(0x9a, 0x9a, 0x9a);
    p.setColor(QPalette::Disabled, QPalette::Window, s.window);
    p.setColor(QPalette::Disabled, QPalette::Base, s.window);
    p.setColor(QPalette::Disabled, QPalette::Button, s.button);
    p.setColor(QPalette::Disabled, QPalette::WindowText, grey);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, grey);
    p.setColor(QPalette::Disabled, QPalette::Text, grey);
    p.setColor(QPalette::Disabled, QPalette::Highlight, s.highlight.darker(120));
    return p;
}

BarColours Bars(unsigned id) { return SchemeFor(Resolve(id)).bars; }

void Apply(unsigned id) {
    g_current = id;
    if (id >= 215 && id <= 218) g_officeColour = id;
    if (auto* style = QStyleFactory::create(StyleName(id))) QApplication::setStyle(style);
    QApplication::setPalette(Palette(id));
}

unsigned Current() { return g_current; }

}  // namespace looks
