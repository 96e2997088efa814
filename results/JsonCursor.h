// A strict pull reader of one JSON text (RFC 8259), for documents of our own
// read back: it walks the text in place, keeps nothing it is not asked for,
// and throws JsonError, naming the byte offset, at the first fault.
//
//   JsonCursor in(line);
//   in.beginObject();
//   std::string scratch;
//   while (auto key = in.nextKey(scratch)) {
//       if (*key == "round") round = in.readInteger();
//       else in.skipValue();          // checked all the same
//   }
//   in.expectEnd();
//
// The text must outlive the cursor and the views it hands out. Nesting deeper than kMaxDepth is refused, so a hostile file cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace results {

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JsonCursor {
public:
    static constexpr int kMaxDepth = 64;

    explicit JsonCursor(std::string_view text) : text_(text) {}

    // The first byte of the next value: '{', '[', '"', 't', 'f', 'n' or a number's first byte.
    char peek() {
        skipSpace();
        if (pos_ >= text_.size()) fail("the text ends where a value was due");
        return text_[pos_];
    }
    std::size_t offset() const { return pos_; }

    void beginObject();
    // The next key of the innermost object (after its ':'), or none at its '}'.
    // The view points into the text, or into scratch when the key holds escapes.
    std::optional<std::string_view> nextKey(std::string& scratch);
    void beginArray();
    // True before each item of the innermost array, false at its ']'.
    bool nextItem();

    std::string readString();
    std::string_view readString(std::string& scratch);
    double readNumber();
    std::int64_t readInteger();
    bool readBool();
    // True (and consumed) when the next value is null.
    bool readNull();
    // A string, or none for null.
    std::optional<std::string> readOptionalString();
    // A number, or none for null.
    std::optional<double> readOptionalNumber();
    // Skips one value of any kind, checking it as strictly as reading it.
    void skipValue();
    // Skips one value checking only that its strings, objects and arrays close
    // where they should: several times quicker than skipValue, for a part read
    // strictly later, when it is shown (a cut-off text is still caught).
    void skipBalanced();
    // Only white space may follow.
    void expectEnd();

private:
    [[noreturn]] void fail(const char* what) const;
    void skipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\t' || text_[pos_] == '\r'))
            ++pos_;
    }
    void expect(char c) {
        if (peek() != c) failExpecting(c);
        ++pos_;
    }
    [[noreturn]] void failExpecting(char c) const;
    void pushLevel(char close);
    bool afterItem(char close);
    void skipString();
    void skipNumber();
    void skipLiteral(std::string_view word);
    void skipValueAt(int depth);
    unsigned hex4();
    void appendEscape(std::string& out);

    struct Level {
        char close;   // '}' or ']'
        bool first;   // no item read yet
    };
    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<Level> levels_;
};

}  // namespace results
