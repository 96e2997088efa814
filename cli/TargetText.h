// A command-line target: HOST, HOST:PORT or HOST:SERVICE. A service name is
// looked up in the system's service database (tcp) and then in the catalogue's
// name-to-port table, as typed and then in upper case as the add-server dialog
// looks it up. No port means port 80, as an empty port field does.
#pragma once

#include <cstdint>
#include <string>

#include "cli/CliCatalogue.h"

namespace cli {

struct Target {
    std::string host;      // as given: a name or dotted IPv4 text
    std::string portText;  // after the colon; empty when none
};

// Throws UsageError for an empty host.
Target splitTarget(const std::string& text);

// Throws UsageError for a number outside 0..65535 or a name nobody knows.
std::uint16_t targetPort(const Target& target, CliCatalogue& catalogue);

}  // namespace cli
