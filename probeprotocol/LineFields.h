// The fields of one protocol line, as both sides read and write them; shared
// by the report lines (ProbeProtocol.cpp) and the request line (RequestLine.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace probe {

// Exactly one blank between fields, none at either end, printable bytes only;
// throws ProtocolError otherwise.
std::vector<std::string_view> splitFields(std::string_view line);
// Throws ProtocolError unless the line has count fields (its name among them).
void expectFieldCount(const std::vector<std::string_view>& fields, std::size_t count);
// Plain decimal digits up to max; throws ProtocolError otherwise.
std::uint32_t decodeNumber(std::string_view token, std::uint32_t max);
bool decodeFlag(std::string_view token);
std::string number(std::uint32_t value);

}  // namespace probe
