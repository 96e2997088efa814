// The 8-bit code page that stands in for the system's ANSI code page: Windows-1252,
// the one the port lists and old server lists were written in. Bytes 0x80-0x9F
// carry its printable extras; the five it leaves undefined map to the C1 controls
// of the same value, as Windows itself converts them, so no byte is ever lost.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace catalogue {

inline char16_t windows1252ToUtf16(unsigned char byte) {
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    if (byte >= 0x80 && byte < 0xA0) return kHigh[byte - 0x80];
    return static_cast<char16_t>(byte);
}

inline std::u16string ansiToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) out.push_back(windows1252ToUtf16(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace catalogue
