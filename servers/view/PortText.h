// How a port text becomes the port a test runs on. Two rules: a row's "Port"
// cell (a number, or failing that a service name the catalogue knows), and the
// text the user typed into the add/edit dialog, which may also be a suggestion
// of the form "name   [ port ]". A result of 0 lets the run use port 80.
#pragma once

#include <QString>
#include <cstdint>

class PortCatalogue;

namespace portText {

// The leading decimal integer as the standard wide-text conversion reads it:
// optional blanks and sign, then digits; 0 when there are none. Clamped to the
// range of a 32-bit signed number.
long LeadingInteger(const QString& text);

// A row's port: the leading integer of the "Port" text, else the leading integer
// of the catalogue's nameToPort value for the unchanged text, else 0.
std::uint32_t RowPort(const QString& text, const PortCatalogue* catalogue);

// The dialog's port text: empty means 80; a number above 65535 (or negative)
// gives 0 with no look-up; a name (or the part before "[") is looked up in upper
// case in nameToPort; failing that, a bracketed port counts when portToName knows it.
std::uint32_t DialogPort(const QString& text, const PortCatalogue* catalogue);

}  // namespace portText
