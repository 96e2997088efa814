// The port catalogue for the command line, loaded on first use (most commands
// never need it). The well-known list is read as the window program reads it:
// from the current directory, else from the installed data folder.
#pragma once

#include <memory>

#include "catalogue/PortCatalogue.h"
#include "results/ServiceName.h"

namespace cli {

class CliCatalogue {
public:
    // "80" -> "http"; keys and values are UTF-8 here, UTF-16 in the catalogue.
    results::CatalogueLookup portToName();
    results::CatalogueLookup nameToPort();

private:
    PortCatalogue& loaded();
    static results::CatalogueLookup lookupIn(const catalogue::PortNameMap& map);

    std::unique_ptr<PortCatalogue> catalogue_;
};

}  // namespace cli
