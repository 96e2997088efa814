#include "results/PortText.h"

#include <cctype>
#include <string_view>

namespace results {

namespace {

constexpr std::uint16_t kDefaultPort = 80;

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string cased(std::string s, bool upper) {
    for (char& c : s) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

bool allDigits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A whole-text decimal port; no value for anything that is not digits only.
// Digit strings too long for a port are out of range, never wrapped.
std::optional<long> numberOf(std::string_view s) {
    if (!allDigits(s)) return std::nullopt;
    std::size_t start = s.find_first_not_of('0');
    if (start == std::string_view::npos) return 0;
    if (s.size() - start > 5) return 65536;
    return std::stol(std::string(s.substr(start)));
}

PortChoice numbered(long n, const std::string& shown) {
    if (n >= 1 && n <= 65535) return {static_cast<std::uint16_t>(n), {}};
    if (n == 0) return {std::nullopt, "Port 0 is not a port a server can listen on."};
    return {std::nullopt, "\"" + shown + "\" is beyond the last port, 65535."};
}

// A service name in any case: the system's database, then the catalogue, each as
// typed, in lower case (the catalogue's own keys) and in upper case.
std::optional<std::uint16_t> portOfName(const std::string& name, const CatalogueLookup& nameToPort) {
    for (const std::string& key : {name, cased(name, false), cased(name, true)}) {
        if (auto port = systemServicePort(key)) return port;
    }
    if (!nameToPort) return std::nullopt;
    for (const std::string& key : {name, cased(name, false), cased(name, true)}) {
        const auto value = nameToPort(key);
        if (!value) continue;
        const auto n = numberOf(trimmedText(*value));
        if (n && *n >= 1 && *n <= 65535) return static_cast<std::uint16_t>(*n);
    }
    return std::nullopt;
}

PortChoice named(const std::string& text, const CatalogueLookup& nameToPort) {
    if (auto port = portOfName(text, nameToPort)) return {*port, {}};
    return {std::nullopt, "\"" + text + "\" is neither a port number nor a known service name."};
}

}  // namespace

std::string trimmedText(const std::string& text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isBlank(text[start])) ++start;
    while (end > start && isBlank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

PortChoice portFromEntry(const std::string& typed, const CatalogueLookup& nameToPort) {
    const std::string text = trimmedText(typed);
    if (text.empty()) return {kDefaultPort, {}};
    if (const auto n = numberOf(text)) return numbered(*n, text);

    // A suggestion line, "name   [ port ]": the bracketed number is the port.
    const std::size_t open = text.find('[');
    if (open != std::string::npos && text.back() == ']') {
        const std::string inside = trimmedText(text.substr(open + 1, text.size() - open - 2));
        if (const auto n = numberOf(inside)) return numbered(*n, inside);
    }
    return named(text, nameToPort);
}

PortChoice portOfRow(const std::string& portCell, const CatalogueLookup& nameToPort) {
    const std::string text = trimmedText(portCell);
    if (text.empty()) return {std::nullopt, "The row has no port."};
    if (const auto n = numberOf(text)) return numbered(*n, text);
    return named(text, nameToPort);
}

}  // namespace results
