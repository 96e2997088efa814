// Small text helpers shared by the address parser and the windows.
// All text here is narrow 8-bit text.
#pragma once

#include <cstdint>
#include <string>

namespace quarn {

// Thrown by toUint16 when a text is not one number from 0 to 65535.
struct ParseException {};

}  // namespace quarn

std::string trimLeft(std::string text, const char* chars);
std::string trimRight(std::string text, const char* chars);
std::string trim(std::string text, const char* chars);

// Port-text conversion: blanks and tabs at both ends are ignored; anything else
// that is not a single decimal number in 0..65535 raises quarn::ParseException.
std::uint16_t toUint16(std::string text);

// printf-style formatting into a buffer that grows until the text fits.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
