// How a port text becomes the port a test runs on: one rule for the server list
// window (its add/edit dialog and its saved rows) and for tolvane-cli.
//
//  - portFromEntry: the text the user typed into the add/edit dialog's port field
//    or after the colon of a command-line target: a number from 1 to 65535, a
//    service name (the system's service database, then the catalogue's
//    name-to-port table; case does not matter), or a suggestion line such as
//    "https   [ 443 ]", whose bracketed number is the port. Blanks around the
//    text do not count; an empty text means port 80.
//  - portOfRow: the "Port" cell of a saved row: a number, or failing that a
//    service name as above. An empty cell names no port.
//
// A text that names no port (0, out of range, an unknown name, anything else) is
// refused with a reason; it is never probed on some other port.
//
// The catalogue comes in as a look-up function (see ServiceName.h for the type),
// so that this stays plain C++: key text in, value text out, no value when absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "results/ServiceName.h"

namespace results {

// The forms a port text may take, for the message of a refusal.
inline constexpr const char* kPortForms =
    "Enter the port as a number from 1 to 65535, a service name such as \"https\", "
    "or a suggestion such as \"https   [ 443 ]\".";

struct PortChoice {
    std::optional<std::uint16_t> port;  // the port the text names
    std::string problem;                // why it names none, when port is empty

    explicit operator bool() const { return port.has_value(); }
};

PortChoice portFromEntry(const std::string& text, const CatalogueLookup& nameToPort);

PortChoice portOfRow(const std::string& portCell, const CatalogueLookup& nameToPort);

// Blanks (spaces, tabs, line ends) removed from both ends.
std::string trimmedText(const std::string& text);

}  // namespace results
