#include "results/JsonWriter.h"

#include <charconv>
#include <cinttypes>
#include <cmath>

namespace results {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t utf8Sequence(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, min = 0x10000;
    else return 0;
    if (i + length > text.size()) return 0;
    std::uint32_t code = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string JsonWriter::quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8Sequence(text, i);
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text.substr(i, length));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
        i += length;
    }
    out += '"';
    return out;
}

std::optional<std::int64_t> JsonWriter::numberIn(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!levels_.empty()) {
        if (levels_.back().hasItems) std::fputc(',', out_);
        levels_.back().hasItems = true;
        // One item of the outermost lists per line keeps a streamed document readable.
        if (levels_.size() <= 3) std::fputs("\n", out_);
    }
}

void JsonWriter::flushIfTopLevelItem() {
    if (levels_.size() <= 2) std::fflush(out_);
}

void JsonWriter::beginObject() {
    beforeValue();
    begun_ = true;
    std::fputc('{', out_);
    levels_.push_back({'}', false});
    flushIfTopLevelItem();  // the document, or one of its lists, has begun
}

void JsonWriter::beginArray() {
    beforeValue();
    begun_ = true;
    std::fputc('[', out_);
    levels_.push_back({']', false});
    flushIfTopLevelItem();
}

void JsonWriter::endObject() {
    if (levels_.empty()) return;
    std::fputc(levels_.back().close, out_);
    levels_.pop_back();
    flushIfTopLevelItem();
}

void JsonWriter::endArray() { endObject(); }

void JsonWriter::key(std::string_view name) {
    if (levels_.empty()) return;
    if (levels_.back().hasItems) std::fputs(", ", out_);
    levels_.back().hasItems = true;
    std::fputs(quoted(name).c_str(), out_);
    std::fputs(": ", out_);
    afterKey_ = true;
}

void JsonWriter::value(std::string_view text) {
    beforeValue();
    std::fputs(quoted(text).c_str(), out_);
}

void JsonWriter::value(std::int64_t number) {
    beforeValue();
    std::fprintf(out_, "%" PRId64, number);
}

void JsonWriter::value(bool flag) {
    beforeValue();
    std::fputs(flag ? "true" : "false", out_);
}

void JsonWriter::number(double value) {
    beforeValue();
    if (!std::isfinite(value)) {
        std::fputs("null", out_);  // JSON has no infinity or NaN
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    std::fputs(s.c_str(), out_);
}

void JsonWriter::null() {
    beforeValue();
    std::fputs("null", out_);
}

void JsonWriter::optionalValue(const std::optional<std::string>& text) {
    if (text) value(std::string_view(*text));
    else null();
}

void JsonWriter::optionalValue(const std::optional<std::int64_t>& number) {
    if (number) value(*number);
    else null();
}

void JsonWriter::finish() {
    if (afterKey_) null();  // a key whose value never came
    while (!levels_.empty()) {
        std::fputc(levels_.back().close, out_);
        levels_.pop_back();
    }
    std::fputc('\n', out_);
    std::fflush(out_);
}

}  // namespace results
