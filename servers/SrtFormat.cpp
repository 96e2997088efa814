#include "servers/SrtFormat.h"

#include <cstdint>
#include <cstring>

#include "catalogue/AnsiCodePage.h"

namespace srt {
namespace {

// Every multi-byte value of the format is little-endian.
class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.constData())),
          size_(static_cast<std::size_t>(bytes.size())) {}

    std::size_t remaining() const { return size_ - pos_; }

    std::uint64_t readLe(std::size_t width, const char* what) {
        need(width, what);
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t(data_[pos_ + i]) << (8 * i);
        pos_ += width;
        return value;
    }
    std::uint8_t u8(const char* what) { return static_cast<std::uint8_t>(readLe(1, what)); }
    std::uint16_t u16(const char* what) { return static_cast<std::uint16_t>(readLe(2, what)); }
    std::uint32_t u32(const char* what) { return static_cast<std::uint32_t>(readLe(4, what)); }
    std::uint64_t u64(const char* what) { return readLe(8, what); }

    const unsigned char* take(std::uint64_t count, const char* what) {
        need(count, what);
        const unsigned char* p = data_ + pos_;
        pos_ += static_cast<std::size_t>(count);
        return p;
    }

    // Compares in 64 bits, so a length from the file cannot wrap around the check.
    void need(std::uint64_t count, const char* what) const {
        if (count > remaining())
            throw FormatError(FormatError::Kind::Truncated,
                              std::string("the file ends inside ") + what);
    }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Steps 2 and 3 of the length: after a 0xFF byte, a 16-bit, 32-bit or 64-bit form.
std::uint64_t readLongLength(Reader& in, std::uint16_t w) {
    if (w < 0xFFFF) return w;
    const std::uint32_t d = in.u32("a text length");
    if (d < 0xFFFFFFFFu) return d;
    const std::uint64_t q = in.u64("a text length");
    if (q >= (std::uint64_t(1) << 31))
        throw FormatError(FormatError::Kind::Malformed, "a text length is too large to be valid");
    return q;
}

QString readString(Reader& in) {
    bool unicode = false;
    std::uint64_t length = 0;
    const std::uint8_t b = in.u8("a text length");
    if (b < 0xFF) {
        length = b;
    } else {
        const std::uint16_t w = in.u16("a text length");
        if (w == 0xFFFE) {
            unicode = true;
            const std::uint8_t b2 = in.u8("a text length");
            length = b2 < 0xFF ? b2 : readLongLength(in, in.u16("a text length"));
        } else {
            length = readLongLength(in, w);
        }
    }

    // Checked against what the file still holds before anything is allocated.
    const std::uint64_t byteCount = unicode ? length * 2 : length;
    const unsigned char* p = in.take(byteCount, "a text");

    QString text(static_cast<qsizetype>(length), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::uint64_t i = 0; i < length; ++i) {
        out[i] = QChar(unicode ? static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8))
                               : catalogue::windows1252ToUtf16(p[i]));
    }
    return text;
}

std::string formatTrailing(std::size_t bytes) { return std::to_string(bytes) + " bytes follow the last entry"; }

void appendLe(QByteArray& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<CTCPService> parse(const QByteArray& bytes) {
    Reader in(bytes);
    const auto count = static_cast<std::int32_t>(in.u32("the server count"));
    std::vector<CTCPService> services;
    // No reserve from the count: a hostile count must cost nothing; each record
    // needs at least five bytes, so the loop ends with the file.
    for (std::int32_t i = 0; i < count; ++i) {
        CTCPService service;
        service.m_bEnabled = in.u8("a server record") != 0;
        service.m_strName = readString(in);
        service.m_strAddress = readString(in);
        service.m_strService = readString(in);
        service.m_strPort = readString(in);
        services.push_back(std::move(service));
    }
    if (in.remaining() != 0)
        throw FormatError(FormatError::Kind::Trailing,
                          formatTrailing(in.remaining()));
    return services;
}

void appendString(QByteArray& out, const QString& text) {
    const auto length = static_cast<std::uint64_t>(text.size());
    out.append("\xFF\xFE\xFF", 3);
    if (length <= 254) {
        appendLe(out, length, 1);
    } else if (length <= 0xFFFD) {
        out.append('\xFF');
        appendLe(out, length, 2);
    } else {
        out.append("\xFF\xFF\xFF", 3);
        appendLe(out, length < 0xFFFFFFFFu ? length : 0xFFFFFFFFu, 4);
        if (length >= 0xFFFFFFFFu) appendLe(out, length, 8);
    }
    for (QChar unit : text) appendLe(out, unit.unicode(), 2);
}

QByteArray serialize(const std::vector<CTCPService>& services) {
    QByteArray out;
    appendLe(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(services.size())), 4);
    for (const CTCPService& s : services) {
        out.append(s.m_bEnabled ? '\x01' : '\x00');
        appendString(out, s.m_strName);
        appendString(out, s.m_strAddress);
        appendString(out, s.m_strService);
        appendString(out, s.m_strPort);
    }
    return out;
}

}  // namespace srt
