#include <string_view>

#include "catalogue/AnsiCodePage.h"
#include "catalogue/PortCatalogue.h"

namespace catalogue {
namespace {

constexpr std::string_view kBlanks = " \t";
// One by one, not as a word: "80/tcp" and "80tcp" both give 80.
constexpr std::string_view kPortSeparators = "/tcp";

bool isIn(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// The leading integer as the C library's text-to-integer conversion reads it
// (white space, an optional sign, digits) is 0 exactly when no digit of it is
// non-zero; deciding it this way needs no arithmetic, so huge numbers cannot overflow.
bool leadingIntegerIsZero(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isIn(" \t\n\v\f\r", text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (text[i] != '0') return false;
    return true;
}

}  // namespace

bool parseWellKnownLine(std::string_view line, WellKnownEntry& entry) {
    if (line.find("/tcp") == std::string_view::npos) return false;

    std::size_t i = 0;
    while (i < line.size() && isIn(kBlanks, line[i])) ++i;
    const std::size_t wordStart = i;
    while (i < line.size() && !isIn(kBlanks, line[i])) ++i;
    std::string_view name = line.substr(wordStart, i - wordStart);

    // The port field starts just after the blank or tab that ended the word.
    std::size_t j = i < line.size() ? i + 1 : line.size();
    while (j < line.size() && isIn(kPortSeparators, line[j])) ++j;
    std::size_t k = j;
    while (k < line.size() && !isIn(kPortSeparators, line[k])) ++k;
    std::string_view port = line.substr(j, k - j);
    while (!port.empty() && isIn(kBlanks, port.front())) port.remove_prefix(1);

    if (leadingIntegerIsZero(port)) return false;
    entry.name = name.starts_with('#') ? std::string("unassigned") : std::string(name);
    entry.port = std::string(port);
    return true;
}

bool forEachLine(std::string_view text, const std::function<void(std::string_view)>& onLine,
                 const StopPredicate& stop) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (stop && stop()) return false;
        std::size_t end = text.find('\n', pos);
        std::string_view line;
        if (end == std::string_view::npos) {
            line = text.substr(pos);
            pos = text.size();
        } else {
            line = text.substr(pos, end - pos);
            if (line.ends_with('\r')) line.remove_suffix(1);
            pos = end + 1;
        }
        onLine(line);
    }
    return true;
}

bool parseWellKnownList(std::string_view text, TextTable& portToName, TextTable& nameToPort,
                        const StopPredicate& stop) {
    WellKnownEntry entry;
    return forEachLine(
        text,
        [&](std::string_view line) {
            if (!parseWellKnownLine(line, entry)) return;
            std::u16string name = ansiToUtf16(entry.name);
            std::u16string port = ansiToUtf16(entry.port);
            portToName.store(port, name);
            nameToPort.store(std::move(name), std::move(port));
        },
        stop);
}

}  // namespace catalogue
