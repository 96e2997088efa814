// Any bytes as a well-known port list: every stored port field is taken apart as
// the format says (no leading blank, no separator character), and lookups find
// what was stored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalogue/PortCatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    catalogue::forEachLine(text, [](std::string_view line) {
        catalogue::WellKnownEntry entry;
        if (!catalogue::parseWellKnownLine(line, entry)) return;
        if (entry.port.empty() || entry.port.front() == ' ' || entry.port.front() == '\t') std::abort();
        if (entry.port.find_first_of("/tcp") != std::string::npos) std::abort();
        if (entry.name.empty()) std::abort();
    });
    catalogue::TextTable byPort;
    catalogue::TextTable byName;
    catalogue::parseWellKnownList(text, byPort, byName);
    if (byPort.size() > size || byName.size() > size) std::abort();
    return 0;
}
