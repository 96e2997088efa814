#include "cli/TraceBlock.h"

#include <cstdlib>
#include <new>

#include "cli/TerminalText.h"

namespace cli {

TraceBlock::TraceBlock(CliContext& context, bool buffered) : c_(context) {
    if (!buffered) return;
    memory_ = open_memstream(&buffer_, &size_);
    if (!memory_) throw std::bad_alloc();
    json_ = std::make_unique<results::JsonWriter>(memory_);
}

TraceBlock::~TraceBlock() {
    json_.reset();
    if (memory_) std::fclose(memory_);
    std::free(buffer_);
}

void TraceBlock::print(const std::string& line) {
    if (!memory_) return c_.print(line);
    std::fputs(terminalText(line).c_str(), memory_);
    std::fputc('\n', memory_);
}

std::string TraceBlock::take() {
    if (!memory_) return {};
    std::fflush(memory_);
    std::string text(buffer_ + taken_, size_ - taken_);
    taken_ = size_;
    return text;
}

}  // namespace cli
