// The service name shown next to a port: the system's service database first
// (any protocol), then the port catalogue's port-to-name table, else empty.
// The catalogue is passed in as a look-up function so this library stays free
// of Qt and of the catalogue's storage.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace results {

// Port text ("%d" of the port) in, service name out; no value when unknown.
using CatalogueLookup = std::function<std::optional<std::string>(const std::string& portText)>;

// The system's service database entry for a port, any protocol (thread-safe
// getservbyport_r). No value when the database has no entry.
std::optional<std::string> systemServiceName(std::uint16_t port);

// The system's service database entry for a name, tcp (thread-safe
// getservbyname_r). No value when the database has no entry.
std::optional<std::uint16_t> systemServicePort(const std::string& name);

// The decision the "Service" cell shows: system database, then catalogue, then "".
std::string serviceNameFor(std::uint16_t port, const CatalogueLookup& catalogue);

}  // namespace results
