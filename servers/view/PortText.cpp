#include "servers/view/PortText.h"

#include <QStringList>
#include <climits>
#include <string>

#include "catalogue/PortCatalogue.h"

namespace portText {

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// The catalogue's value for key, or an empty text when absent (or no catalogue).
QString Lookup(const catalogue::PortNameMap& map, const QString& key) {
    std::u16string value;
    if (!map.lookup(key.toStdU16String(), value)) return {};
    return QString::fromStdU16String(value);
}

QString FirstNonEmptyPiece(const QString& text, QChar separator) {
    for (const QString& piece : text.split(separator))
        if (!piece.isEmpty()) return piece;
    return {};
}

}  // namespace

long LeadingInteger(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<long>(value);
}

std::uint32_t RowPort(const QString& text, const PortCatalogue* catalogue) {
    long n = LeadingInteger(text);
    if (n == 0 && catalogue) n = LeadingInteger(Lookup(catalogue->nameToPort, text));
    return static_cast<std::uint32_t>(n);
}

std::uint32_t DialogPort(const QString& typed, const PortCatalogue* catalogue) {
    const QString t = typed.isEmpty() ? QStringLiteral("80") : typed;
    long n = LeadingInteger(t);
    if (static_cast<std::uint32_t>(n) > 65535u) return 0;
    if (n != 0 || !catalogue) return static_cast<std::uint32_t>(n);

    const bool bracketed = t.contains(u'[');
    QString name = bracketed ? FirstNonEmptyPiece(t, u'[') : t;
    while (!name.isEmpty() && IsBlank(name.back())) name.chop(1);
    n = LeadingInteger(Lookup(catalogue->nameToPort, name.toUpper()));
    if (n == 0 && bracketed) {
        const QString after = t.mid(t.indexOf(u'[') + 1);
        const QString port = FirstNonEmptyPiece(after, u']').trimmed().toUpper();
        // A bracketed port counts only when the catalogue knows it.
        std::u16string ignored;
        if (catalogue->portToName.lookup(port.toStdU16String(), ignored)) n = LeadingInteger(port);
    }
    return static_cast<std::uint32_t>(n);
}

}  // namespace portText
