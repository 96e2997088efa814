#include "probe/ControlChannel.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace probe {
namespace {

std::optional<TaggedLine> tagOf(const std::string& line) {
    try {
        return splitTaggedLine(line);
    } catch (const ProtocolError&) {
        return std::nullopt;
    }
}

}  // namespace

ControlChannel::ControlChannel(int inFd, int outFd) : inFd_(inFd), outFd_(outFd), in_(inFd, kMaxLineLength) {}

void ControlChannel::setRequestDeadline(std::chrono::steady_clock::time_point deadline, std::string whatIsLate) {
    requestDeadline_ = deadline;
    lateRequest_ = std::move(whatIsLate);
}

bool ControlChannel::readRequestLine(std::string& line, std::string& problem) {
    for (;;) {
        if (in_.takeLine(line)) return true;
        if (in_.overlong()) {
            problem = "the request line is too long";
            return false;
        }
        if (requestDeadline_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*requestDeadline_ -
                                                                           std::chrono::steady_clock::now());
            pollfd p{inFd_, POLLIN, 0};
            const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                problem = lateRequest_;
                return false;
            }
        }
        const auto result = in_.readSome();
        if (result == LineReader::ReadResult::EndOfFile) {
            problem = "no request line before the end of input";
            return false;
        }
        if (result == LineReader::ReadResult::Error) {
            problem = "the request could not be read";
            return false;
        }
    }
}

bool ControlChannel::writeLine(const std::string& line) {
    if (outFd_ < 0) return false;
    const std::string whole = line + '\n';
    std::size_t done = 0;
    while (done < whole.size()) {
        const ssize_t n = ::write(outFd_, whole.data() + done, whole.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Nobody reads the results any more: end the run at its next stop test.
            stop_ = true;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void ControlChannel::closeOutput() {
    if (outFd_ < 0) return;
    // The front end's socket is standard input too: only a shutdown tells the
    // other side the end while input stays open. Anything else (a pipe, a file) just closes.
    if (::shutdown(outFd_, SHUT_WR) != 0) ::close(outFd_);
    outFd_ = -1;
}

void ControlChannel::handle(const std::string& whole) {
    std::string_view line = whole;
    if (session_) {
        const std::optional<TaggedLine> split = tagOf(whole);
        if (!split || !split->tagged) {
            std::fprintf(stderr, "tolvane-probe: untagged line in a session, stopping\n");
            closed_ = stop_ = true;
            return;
        }
        const TaggedLine& tagged = *split;
        if (tagged.rest.substr(0, 8) == "request ") {
            queued_.push_back({tagged.tag, std::string(tagged.rest)});
            return;
        }
        const auto run = running_.find(tagged.tag);
        if (run == running_.end()) {
            // A stop of a request that waits withdraws it; anything else for a
            // request not under way (a stop just after its end) has nothing left to do.
            for (auto it = queued_.begin(); it != queued_.end(); ++it)
                if (it->tag == tagged.tag && tagged.rest == kStopLine) {
                    queued_.erase(it);
                    writeLine(taggedLine(tagged.tag, kEndedWord));
                    break;
                }
            return;
        }
        if (tagged.rest == kStopLine) {
            run->second.stop = true;
        } else if (tagged.rest == kAckLine) {
            ++run->second.acks;
        } else {
            std::fprintf(stderr, "tolvane-probe: unknown control line, stopping\n");
            run->second.stop = true;
        }
        return;
    }
    if (line == kStopLine) {
        stop_ = true;
    } else if (line == kAckLine) {
        ++acks_;
    } else {
        // Only the front end writes here; a line it never sends means something is
        // wrong on the other side, and stopping is the one safe answer.
        std::fprintf(stderr, "tolvane-probe: unknown control line, stopping\n");
        stop_ = true;
    }
}

bool ControlChannel::handleBuffered() {
    bool any = false;
    std::string line;
    while (in_.takeLine(line)) {
        handle(line);
        any = true;
    }
    if (in_.overlong() && !closed_) {
        std::fprintf(stderr, "tolvane-probe: control line too long, stopping\n");
        closed_ = true;
        stop_ = true;
    }
    return any;
}

void ControlChannel::take(Wait wait) {
    // Lines that came with the request, or with an earlier read, count first.
    if (handleBuffered() && wait == Wait::Block) return;
    if (closed_) return;
    if (wait == Wait::None) {
        pollfd p{inFd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return;
    }
    if (in_.readSome() != LineReader::ReadResult::Data) {
        closed_ = true;
        stop_ = true;
    }
    handleBuffered();
}

void ControlChannel::pollControl() { take(Wait::None); }

void ControlChannel::beginRun(Tag tag) { running_[tag] = Run{}; }

void ControlChannel::endRun(Tag tag) { running_.erase(tag); }

bool ControlChannel::stopRequested(Tag tag) const {
    const auto run = running_.find(tag);
    return stop_ || (run != running_.end() && run->second.stop);
}

bool ControlChannel::waitForAck(Tag tag) {
    for (;;) {
        const auto run = running_.find(tag);
        if (run == running_.end()) return false;
        if (run->second.acks > 0) {
            --run->second.acks;
            return true;
        }
        if (closed_) return false;
        take(Wait::Block);
    }
}

std::deque<ControlChannel::Queued> ControlChannel::takeQueued() {
    pollControl();
    // A front end that is gone reads no answers: what it left queued does not run.
    if (closed_) queued_.clear();
    return std::exchange(queued_, {});
}

bool ControlChannel::waitForAck() {
    while (acks_ == 0 && !closed_) take(Wait::Block);
    if (acks_ == 0) return false;
    --acks_;
    return true;
}

HelperOutput::HelperOutput(ControlChannel& channel)
    : LineEncodingOutput([&channel](const std::string& line) { channel.writeLine(line); }), channel_(channel) {}

bool HelperOutput::isStopRequested() {
    channel_.pollControl();
    return channel_.stopRequested() || LineEncodingOutput::isStopRequested();
}

}  // namespace probe
