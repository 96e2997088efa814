// The "*.srt" server-list format, byte for byte, without any window: a signed
// 32-bit little-endian count, then per server a check byte and the texts of
// "Name", "IP Address", "Service" and "Port", each a length-prefixed string.
// Strings are written in the Unicode form (0xFF 0xFE 0xFF, a length of 1, 3, 7
// or 15 bytes, UTF-16LE code units); the reader also takes the 8-bit form, whose
// bytes are read as Windows-1252, the code page such files come from.
//
// The reader never trusts a length: every count and length is checked against
// the bytes that remain before anything is allocated, so a hostile file costs
// no more memory than its own size.
#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>
#include <vector>

#include "servers/CTCPService.h"

namespace srt {

class FormatError : public std::runtime_error {
public:
    enum class Kind {
        Truncated,  // the file ends before a count, record or text is complete
        Malformed,  // a length the format does not allow (64-bit form of 2^31 or more)
        Trailing,   // bytes follow the last entry (or a count of zero or less): some other file
    };
    FormatError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Whole file in, entries in file order out; throws FormatError. A count of zero
// or less with nothing after it gives no entries. Bytes after the last record
// mean the file is something else (a text file whose first bytes read as a
// small count): refused, so that nothing overwrites it as a list.
std::vector<CTCPService> parse(const QByteArray& bytes);

// Entries in, whole file out (count, then the records in the given order).
QByteArray serialize(const std::vector<CTCPService>& services);

// One string in the Unicode form, as the writer emits it.
void appendString(QByteArray& out, const QString& text);

}  // namespace srt
