#include "net/TextHelpers.h"

#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <vector>

std::string trimLeft(std::string text, const char* chars) {
    const auto first = text.find_first_not_of(chars);
    if (first == std::string::npos) return "";
    return text.substr(first);
}

std::string trimRight(std::string text, const char* chars) {
    const auto last = text.find_last_not_of(chars);
    if (last == std::string::npos) return "";
    return text.substr(0, last + 1);
}

std::string trim(std::string text, const char* chars) {
    return trimRight(trimLeft(std::move(text), chars), chars);
}

std::uint16_t toUint16(std::string text) {
    const std::string bare = trim(std::move(text), " \t");
    // A sign would be accepted (and wrapped) by the stream extraction; a port has none.
    if (bare.empty() || bare[0] == '-' || bare[0] == '+') throw quarn::ParseException{};
    std::istringstream in(bare);
    unsigned short value = 0;
    in >> std::noskipws >> value;
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) throw quarn::ParseException{};
    return value;
}

std::string formatString(const char* format, ...) {
    if (format == nullptr) return "";
    std::vector<char> buffer(256);
    for (;;) {
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (written < 0) return "";
        if (static_cast<std::size_t>(written) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(written));
        buffer.resize(buffer.size() * 2);
    }
}
