#include "probeprotocol/LineReader.h"

#include <cerrno>

#include <unistd.h>

namespace probe {

LineReader::ReadResult LineReader::readSome() {
    char chunk[1024];
    for (;;) {
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return ReadResult::Data;
        }
        if (n == 0) return ReadResult::EndOfFile;
        if (errno != EINTR) return ReadResult::Error;
    }
}

bool LineReader::takeLine(std::string& line) {
    const std::size_t newline = buffer_.find('\n');
    if (newline == std::string::npos || newline > maxLineLength_) return false;
    line.assign(buffer_, 0, newline);
    buffer_.erase(0, newline + 1);
    return true;
}

bool LineReader::overlong() const {
    const std::size_t newline = buffer_.find('\n');
    return newline == std::string::npos ? buffer_.size() > maxLineLength_ : newline > maxLineLength_;
}

}  // namespace probe
