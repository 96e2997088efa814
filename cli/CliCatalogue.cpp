#include "cli/CliCatalogue.h"

#include <QString>

namespace cli {

PortCatalogue& CliCatalogue::loaded() {
    if (!catalogue_) {
        catalogue_ = std::make_unique<PortCatalogue>();
        catalogue_->loadWellKnownPorts();  // the current directory's, else the data folder's
    }
    return *catalogue_;
}

results::CatalogueLookup CliCatalogue::lookupIn(const catalogue::PortNameMap& map) {
    return [&map](const std::string& key) -> std::optional<std::string> {
        std::u16string value;
        if (!map.lookup(QString::fromUtf8(key.data(), qsizetype(key.size())).toStdU16String(), value))
            return std::nullopt;
        return QString::fromStdU16String(value).toStdString();
    };
}

results::CatalogueLookup CliCatalogue::portToName() {
    // The catalogue loads only when a look-up is actually made.
    return [this](const std::string& key) { return lookupIn(loaded().portToName)(key); };
}

results::CatalogueLookup CliCatalogue::nameToPort() {
    return [this](const std::string& key) { return lookupIn(loaded().nameToPort)(key); };
}

}  // namespace cli
