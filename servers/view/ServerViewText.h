// What both halves of the server list view share: the button's captions, the
// text conversion at the border to the engine, and the catalogue tables as
// the cell rules look them up.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "catalogue/PortCatalogue.h"
#include "results/ServiceName.h"

namespace serverview {

inline const QString kRerunCaption = QStringLiteral("Rerun All Tests");
inline const QString kStopCaption = QStringLiteral("Stop");

// Host names and engine texts cross between the windows and the engine as
// 8-bit text in the locale's encoding (UTF-8 here).
inline std::string Narrow(const QString& text) { return text.toLocal8Bit().toStdString(); }
inline QString Wide(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// A catalogue table as the port-text and service rules look it up.
inline results::CatalogueLookup LookupIn(const PortCatalogue* catalogue,
                                         const catalogue::PortNameMap PortCatalogue::*table) {
    return [catalogue, table](const std::string& key) -> std::optional<std::string> {
        std::u16string value;
        if (!catalogue || !(catalogue->*table).lookup(QString::fromStdString(key).toStdU16String(), value))
            return std::nullopt;
        return QString::fromStdU16String(value).toStdString();
    };
}

}  // namespace serverview
