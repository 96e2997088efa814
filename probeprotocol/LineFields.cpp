#include "probeprotocol/LineFields.h"

#include <charconv>

#include "net/TextHelpers.h"
#include "probeprotocol/ProbeProtocol.h"

namespace probe {

void expectFieldCount(const std::vector<std::string_view>& fields, std::size_t count) {
    if (fields.size() != count)
        throw ProtocolError(formatString("'%.*s' needs %zu fields, not %zu", static_cast<int>(fields[0].size()),
                                         fields[0].data(), count - 1, fields.size() - 1));
}

// Plain decimal digits only: no sign, no blanks, nothing after the number.
std::uint32_t decodeNumber(std::string_view token, std::uint32_t max) {
    std::uint32_t value = 0;
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value);
    if (token.empty() || token[0] < '0' || token[0] > '9' || ec != std::errc() || ptr != end || value > max)
        throw ProtocolError(formatString("bad number '%.*s'", static_cast<int>(token.size()), token.data()));
    return value;
}

bool decodeFlag(std::string_view token) { return decodeNumber(token, 1) == 1; }

std::string number(std::uint32_t value) { return std::to_string(value); }

}  // namespace probe
