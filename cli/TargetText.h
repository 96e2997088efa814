// A command-line target: HOST, HOST:PORT or HOST:SERVICE, an IPv6 literal
// alone or in brackets ([2001:db8::1]:443; results/HostText.h). The port text follows
// the add-server dialog's rule (results/PortText.h): a number from 1 to 65535, a
// service name in any case, or a suggestion line. No port means port 80, as an
// empty port field does.
#pragma once

#include <cstdint>
#include <string>

#include "cli/CliCatalogue.h"

namespace cli {

struct Target {
    std::string host;      // as given: a name, dotted IPv4 text or IPv6 text (no brackets)
    std::string portText;  // after the colon; empty when none
};

// Throws UsageError for an empty host (blanks around it do not count).
Target splitTarget(const std::string& text);

// Throws UsageError, naming the forms understood, for a text that names no port.
std::uint16_t targetPort(const Target& target, CliCatalogue& catalogue);

}  // namespace cli
