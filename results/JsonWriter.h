// A streaming JSON writer: values go out as they arrive, so that a long run's
// document grows line by line and an interrupted run can still close it.
//
//   JsonWriter json(stdout);
//   json.beginObject();
//   json.key("hops"); json.beginArray(); ... json.endArray();
//   json.endObject();   // closes; finish() closes whatever is still open
//
// Texts are UTF-8; bytes that are not valid UTF-8 (a host name from an 8-bit
// file, say) are written as U+FFFD so the document always parses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace results {

// The version of the documents' shape, written first as "schema"; it grows
// when a key changes meaning or type (docs/tolvane-cli.schema.json).
inline constexpr std::int64_t kJsonSchemaVersion = 1;

class JsonWriter {
public:
    explicit JsonWriter(std::FILE* out) : out_(out) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);

    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(std::int64_t number);
    void value(bool flag);
    // A number that need not be whole (a mean, a percentage), with at most three decimals.
    void number(double value);
    void null();
    void optionalValue(const std::optional<std::string>& text);
    void optionalValue(const std::optional<std::int64_t>& number);

    // Closes every open array and object and ends the line.
    void finish();
    // Something has been written: a document has begun.
    bool begun() const { return begun_; }

    // The JSON string literal of a text, quotes included.
    static std::string quoted(std::string_view text);

    // The number a cell shows ("12", " 4 "), or none when the text is not one
    // integer ("*", "", "Open"): the value written beside the cell's text.
    static std::optional<std::int64_t> numberIn(std::string_view text);

private:
    void beforeValue();
    void flushIfTopLevelItem();

    struct Level {
        char close;     // '}' or ']'
        bool hasItems;  // a comma goes before the next item
    };
    std::FILE* out_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
    bool begun_ = false;
};

}  // namespace results
