#include "cli/TraceBlock.h"

#include <cstdlib>

#include "cli/TerminalText.h"

namespace cli {

TraceBlock::TraceBlock(CliContext& context, bool buffered) : c_(context) {
    if (!buffered) return;
    // Without a buffer (no memory) the block goes straight out: still whole
    // documents, only in the order the traces end.
    memory_ = open_memstream(&buffer_, &size_);
    if (memory_) json_ = std::make_unique<results::JsonWriter>(memory_);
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
    std::string text(buffer_ + forwarded_, size_ - forwarded_);
    forwarded_ = size_;
    return text;
}

void TraceBlock::forward(bool trimEnd) {
    std::string text = take();
    if (trimEnd) while (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty()) return;
    c_.progress.clear();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace cli
