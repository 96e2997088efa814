// JsonCursor::skipBalanced: a value passed over checking only that its strings,
// objects and arrays close where they should, for the long parts of a line that
// are read strictly later, when shown.
#include "results/JsonCursor.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace results {

namespace {

// What a balanced skip carries from byte to byte: the brackets still open and
// whether it is inside a string.
struct Balance {
    char closers[JsonCursor::kMaxDepth];
    int depth = 0;
    int limit = 0;  // the depth allowed, the cursor's own levels counted
    bool inString = false;
};

enum class Scan { Going, Closed, WrongBracket, TooDeep };

// One bracket outside strings.
inline Scan bracket(Balance& b, unsigned char c) {
    if (c == '{' || c == '[') {
        if (b.depth >= b.limit) return Scan::TooDeep;
        b.closers[b.depth++] = c == '{' ? '}' : ']';
        return Scan::Going;
    }
    if (b.depth == 0 || b.closers[b.depth - 1] != static_cast<char>(c)) return Scan::WrongBracket;
    return --b.depth == 0 ? Scan::Closed : Scan::Going;
}

// Byte by byte from at up to end (one further for an escape at the end).
Scan scanBytes(Balance& b, const unsigned char* data, std::size_t& at, std::size_t end, std::size_t size) {
    while (at < end) {
        const unsigned char c = data[at++];
        if (b.inString) {
            if (c == '"') b.inString = false;
            else if (c == '\\' && at < size) ++at;  // the escaped byte, whatever it is
        } else if (c == '"') {
            b.inString = true;
        } else if (c == '{' || c == '[' || c == '}' || c == ']') {
            if (const Scan s = bracket(b, c); s != Scan::Going) return s;
        }
    }
    return Scan::Going;
}

#if defined(__SSE2__)
// The bits of a 64-byte block whose bytes equal c.
inline std::uint64_t bytesEqual(const __m128i (&v)[4], char c) {
    const __m128i want = _mm_set1_epi8(c);
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[i], want))))
                << (16 * i);
    return bits;
}

// 64 bytes at a time: the quotes' running parity marks what lies inside
// strings, and only the brackets outside them are looked at one by one. A
// block with a backslash in it goes byte by byte.
Scan scanBlocks(Balance& b, const unsigned char* data, std::size_t& at, std::size_t size) {
    while (at + 64 <= size) {
        __m128i v[4], folded[4];
        for (int i = 0; i < 4; ++i) {
            v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 16 * i));
            folded[i] = _mm_or_si128(v[i], _mm_set1_epi8(0x20));  // '[' to '{', ']' to '}'
        }
        if (bytesEqual(v, '\\') != 0) {
            if (const Scan s = scanBytes(b, data, at, at + 64, size); s != Scan::Going) return s;
            continue;
        }
        std::uint64_t inside = bytesEqual(v, '"');
        for (int shift = 1; shift < 64; shift *= 2) inside ^= inside << shift;
        if (b.inString) inside = ~inside;
        std::uint64_t brackets = (bytesEqual(folded, '{') | bytesEqual(folded, '}')) & ~inside;
        while (brackets != 0) {
            const int bit = __builtin_ctzll(brackets);
            brackets &= brackets - 1;
            const Scan s = bracket(b, data[at + static_cast<std::size_t>(bit)]);
            if (s != Scan::Going) {
                at += static_cast<std::size_t>(bit) + 1;
                return s;
            }
        }
        b.inString = (inside >> 63) != 0;
        at += 64;
    }
    return Scan::Going;
}
#endif

}  // namespace

void JsonCursor::skipBalanced() {
    const char first = peek();
    if (first != '{' && first != '[') {
        skipValue();
        return;
    }
    Balance b;
    b.limit = kMaxDepth - static_cast<int>(levels_.size());
    const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
    const std::size_t size = text_.size();
    std::size_t at = pos_;
    Scan s = Scan::Going;
#if defined(__SSE2__)
    s = scanBlocks(b, data, at, size);
#endif
    if (s == Scan::Going) s = scanBytes(b, data, at, size, size);
    pos_ = s == Scan::Closed ? at : s == Scan::Going ? size : at - 1;
    switch (s) {
    case Scan::Closed: return;
    case Scan::WrongBracket: fail("a container closes with the wrong bracket");
    case Scan::TooDeep: fail("nested too deep");
    case Scan::Going: break;
    }
    fail(b.inString ? "a string is not closed" : "a container is not closed");
}

}  // namespace results
