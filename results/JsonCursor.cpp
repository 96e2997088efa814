#include "results/JsonCursor.h"

#include <charconv>
#include <cstring>

namespace results {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

void JsonCursor::fail(const char* what) const {
    throw JsonError(std::string(what) + " at byte " + std::to_string(pos_));
}

void JsonCursor::failExpecting(char c) const { fail((std::string("expected '") + c + "'").c_str()); }

void JsonCursor::pushLevel(char close) {
    if (levels_.size() >= static_cast<std::size_t>(kMaxDepth)) fail("nested too deep");
    levels_.push_back({close, true});
}

void JsonCursor::beginObject() {
    expect('{');
    pushLevel('}');
}

void JsonCursor::beginArray() {
    expect('[');
    pushLevel(']');
}

// Before the next item of the innermost level: its ',' or its close.
bool JsonCursor::afterItem(char close) {
    if (levels_.empty() || levels_.back().close != close) fail("no open container of that kind");
    const char c = peek();
    if (c == close) {
        ++pos_;
        levels_.pop_back();
        return false;
    }
    if (!levels_.back().first) {
        if (c != ',') fail("expected ',' or the container's end");
        ++pos_;
    }
    levels_.back().first = false;
    return true;
}

std::optional<std::string_view> JsonCursor::nextKey(std::string& scratch) {
    if (!afterItem('}')) return std::nullopt;
    if (peek() != '"') fail("expected a key");
    const std::string_view key = readString(scratch);
    expect(':');
    return key;
}

bool JsonCursor::nextItem() { return afterItem(']'); }

unsigned JsonCursor::hex4() {
    if (text_.size() - pos_ < 4) fail("a \\u escape ends early");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = text_[pos_++];
        value <<= 4;
        if (isDigit(c)) value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
        else fail("a \\u escape holds a byte that is not hexadecimal");
    }
    return value;
}

// pos_ is just past the backslash.
void JsonCursor::appendEscape(std::string& out) {
    if (pos_ >= text_.size()) fail("a string ends in an escape");
    const char c = text_[pos_++];
    switch (c) {
    case '"': out += '"'; return;
    case '\\': out += '\\'; return;
    case '/': out += '/'; return;
    case 'b': out += '\b'; return;
    case 'f': out += '\f'; return;
    case 'n': out += '\n'; return;
    case 'r': out += '\r'; return;
    case 't': out += '\t'; return;
    case 'u': break;
    default: fail("an unknown escape");
    }
    unsigned code = hex4();
    if (code >= 0xD800 && code < 0xDC00) {
        // A high surrogate stands only before a low one.
        if (text_.substr(pos_, 2) != "\\u") fail("a lone surrogate");
        pos_ += 2;
        const unsigned low = hex4();
        if (low < 0xDC00 || low > 0xDFFF) fail("a lone surrogate");
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
        fail("a lone surrogate");
    }
    appendUtf8(out, code);
}

std::string_view JsonCursor::readString(std::string& scratch) {
    expect('"');
    const std::size_t start = pos_;
    // The plain run up to the closing quote needs no copy.
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c == '"') return text_.substr(start, pos_++ - start);
        if (c == '\\') break;
        if (static_cast<unsigned char>(c) < 0x20) fail("a control byte inside a string");
        ++pos_;
    }
    scratch.assign(text_.substr(start, pos_ - start));
    while (pos_ < text_.size()) {
        const char c = text_[pos_++];
        if (c == '"') return scratch;
        if (c == '\\') appendEscape(scratch);
        else if (static_cast<unsigned char>(c) < 0x20) fail("a control byte inside a string");
        else scratch += c;
    }
    fail("a string is not closed");
}

std::string JsonCursor::readString() {
    std::string scratch;
    return std::string(readString(scratch));
}

void JsonCursor::skipString() {
    expect('"');
    std::string ignored;
    const char* data = text_.data();
    const std::size_t size = text_.size();
    while (pos_ < size) {
        const char c = data[pos_];
        if (c == '"') {
            ++pos_;
            return;
        }
        if (static_cast<unsigned char>(c) < 0x20) fail("a control byte inside a string");
        ++pos_;
        if (c == '\\') {
            appendEscape(ignored);
            ignored.clear();
        }
    }
    fail("a string is not closed");
}

void JsonCursor::skipNumber() {
    skipSpace();
    const std::size_t start = pos_;
    auto digits = [&] {
        const std::size_t from = pos_;
        while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
        return pos_ - from;
    };
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '0') {
        ++pos_;
    } else if (digits() == 0) {
        pos_ = start;
        fail("expected a value");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        if (digits() == 0) fail("a number ends in '.'");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (digits() == 0) fail("a number's exponent has no digits");
    }
}

double JsonCursor::readNumber() {
    skipSpace();
    const std::size_t start = pos_;
    skipNumber();
    double value = 0;
    const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
    if (error != std::errc() || end != text_.data() + pos_) fail("a number out of range");
    return value;
}

std::int64_t JsonCursor::readInteger() {
    skipSpace();
    const std::size_t start = pos_;
    skipNumber();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
    if (error != std::errc() || end != text_.data() + pos_) {
        pos_ = start;
        fail("expected a whole number");
    }
    return value;
}

void JsonCursor::skipLiteral(std::string_view word) {
    skipSpace();
    if (text_.substr(pos_, word.size()) != word) fail("expected a value");
    pos_ += word.size();
}

bool JsonCursor::readBool() {
    const char c = peek();
    if (c == 't') skipLiteral("true");
    else if (c == 'f') skipLiteral("false");
    else fail("expected true or false");
    return c == 't';
}

bool JsonCursor::readNull() {
    if (peek() != 'n') return false;
    skipLiteral("null");
    return true;
}

std::optional<std::string> JsonCursor::readOptionalString() {
    if (readNull()) return std::nullopt;
    return readString();
}

std::optional<double> JsonCursor::readOptionalNumber() {
    if (readNull()) return std::nullopt;
    return readNumber();
}

void JsonCursor::skipValueAt(int depth) {
    if (depth > kMaxDepth) fail("nested too deep");
    const char c = peek();
    if (c == '{' || c == '[') {
        const char close = c == '{' ? '}' : ']';
        ++pos_;
        for (bool first = true;; first = false) {
            if (peek() == close) {
                ++pos_;
                return;
            }
            if (!first) expect(',');
            if (close == '}') {
                skipString();
                expect(':');
            }
            skipValueAt(depth + 1);
        }
    }
    if (c == '"') skipString();
    else if (c == 't') skipLiteral("true");
    else if (c == 'f') skipLiteral("false");
    else if (c == 'n') skipLiteral("null");
    else skipNumber();
}

void JsonCursor::skipValue() { skipValueAt(static_cast<int>(levels_.size()) + 1); }

void JsonCursor::expectEnd() {
    skipSpace();
    if (!levels_.empty()) fail("a container is not closed");
    if (pos_ != text_.size()) fail("more text after the value");
}

}  // namespace results
