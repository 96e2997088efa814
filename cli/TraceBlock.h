// Where one target's trace is written: straight to standard output (a lone
// trace), or into a buffer of its own that goes out when its turn comes, so
// that traces running at once still come out one whole block after another,
// in the order the targets were given.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "cli/CliContext.h"
#include "results/JsonWriter.h"

namespace cli {

class TraceBlock {
public:
    // Throws std::bad_alloc when no buffer can be had.
    TraceBlock(CliContext& context, bool buffered);
    ~TraceBlock();
    TraceBlock(const TraceBlock&) = delete;
    TraceBlock& operator=(const TraceBlock&) = delete;

    // A line of text results.
    void print(const std::string& line);
    results::JsonWriter& json() { return json_ ? *json_ : c_.json; }
    // For CSV and other whole writes.
    std::FILE* file() { return memory_ ? memory_ : stdout; }
    // The text written so far and not taken yet (buffered; empty otherwise).
    std::string take();

private:
    CliContext& c_;
    std::FILE* memory_ = nullptr;
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::size_t taken_ = 0;
    std::unique_ptr<results::JsonWriter> json_;
};

}  // namespace cli
