// How a port text becomes the port a test runs on. Two rules, both shared by
// the server list window and tolvane-cli:
//
//  - portFromEntry: the text the user typed into the add/edit dialog's port field
//    (or after the colon of a command-line target): a number, a service name
//    (looked up in upper case in the catalogue's name-to-port table), or a
//    suggestion line such as "http   [ 80 ]".
//  - portOfRow: the "Port" cell of a saved row: its leading integer, else the
//    cell text looked up unchanged in the name-to-port table.
//
// A result of 0 means "no port": the run then probes port 80. Numbers outside
// 0..65535 (negative ones included) give 0 rather than some other port that
// their low 16 bits would name.
//
// The catalogue comes in as look-up functions (see ServiceName.h for the type),
// so that this stays plain C++: key text in, value text out, no value when absent.
#pragma once

#include <cstdint>
#include <string>

#include "results/ServiceName.h"

namespace results {

std::uint16_t portFromEntry(const std::string& text, const CatalogueLookup& nameToPort,
                            const CatalogueLookup& portToName);

std::uint16_t portOfRow(const std::string& portCell, const CatalogueLookup& nameToPort);

}  // namespace results
