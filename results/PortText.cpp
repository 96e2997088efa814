#include "results/PortText.h"

#include <cctype>
#include <string_view>

#include "results/CellText.h"

namespace results {

namespace {

std::uint16_t inPortRange(long n) { return n >= 0 && n <= 65535 ? static_cast<std::uint16_t>(n) : 0; }

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trimmedRight(std::string s) {
    while (!s.empty() && isBlank(s.back())) s.pop_back();
    return s;
}

std::string trimmed(std::string s) {
    s = trimmedRight(std::move(s));
    std::size_t start = 0;
    while (start < s.size() && isBlank(s[start])) ++start;
    return s.substr(start);
}

// ASCII upper case; bytes of other characters pass unchanged.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The first non-empty piece of text split at separator ("" when all are empty).
std::string firstPiece(std::string_view text, char separator) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) return std::string(text.substr(start, end - start));
        start = end + 1;
    }
    return {};
}

long lookedUpInteger(const CatalogueLookup& table, const std::string& key) {
    if (!table) return 0;
    const auto value = table(key);
    return value ? leadingInteger(*value) : 0;
}

}  // namespace

std::uint16_t portFromEntry(const std::string& text, const CatalogueLookup& nameToPort,
                            const CatalogueLookup& portToName) {
    if (text.empty()) return 80;
    const long n = leadingInteger(text);
    if (n != 0) return inPortRange(n);

    const std::size_t bracket = text.find('[');
    const std::string name = upper(trimmedRight(bracket == std::string::npos ? text : firstPiece(text, '[')));
    if (const std::uint16_t byName = inPortRange(lookedUpInteger(nameToPort, name))) return byName;
    if (bracket == std::string::npos) return 0;

    // A suggestion line, "name   [ port ]": the port counts when the catalogue knows it.
    const std::string port =
        upper(trimmed(firstPiece(std::string_view(text).substr(bracket + 1), ']')));
    if (portToName && portToName(port)) return inPortRange(leadingInteger(port));
    return 0;
}

std::uint16_t portOfRow(const std::string& portCell, const CatalogueLookup& nameToPort) {
    const long n = leadingInteger(portCell);
    if (n != 0) return inPortRange(n);
    return inPortRange(lookedUpInteger(nameToPort, portCell));
}

}  // namespace results
