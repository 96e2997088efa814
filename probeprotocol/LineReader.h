// Splits what a pipe or socket delivers into lines, for both ends of the helper
// protocol. It never reads on its own initiative: the owner calls readSome() when
// poll() says the descriptor is readable (or when it means to block), then takes
// the complete lines out with takeLine(). A line longer than the limit is an
// error of the peer, never a reason to grow without bound.
#pragma once

#include <cstddef>
#include <string>

namespace probe {

class LineReader {
public:
    enum class ReadResult { Data, EndOfFile, Error };

    LineReader(int fd, std::size_t maxLineLength) : fd_(fd), maxLineLength_(maxLineLength) {}

    // One read() of the descriptor (retried on EINTR). Error keeps errno.
    ReadResult readSome();
    // Moves the next complete line (without its '\n') into line.
    bool takeLine(std::string& line);
    // True when the bytes waiting for their '\n' already exceed the limit.
    bool overlong() const;
    // Bytes received after the last complete line.
    bool hasPartialLine() const { return !buffer_.empty(); }

private:
    int fd_;
    std::size_t maxLineLength_;
    std::string buffer_;
};

}  // namespace probe
