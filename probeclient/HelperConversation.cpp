#include "probeclient/HelperConversation.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/TextHelpers.h"
#include "probeclient/HelperTimings.h"
#include "probeprotocol/LineReader.h"

using namespace helper_timing;

PendingRun::PendingRun() : wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PendingRun::~PendingRun() {
    if (wake >= 0) ::close(wake);
}

void PendingRun::signal() const {
    const std::uint64_t one = 1;
    if (wake >= 0) (void)!::write(wake, &one, sizeof one);
}

void PendingRun::drain() const {
    std::uint64_t n;
    if (wake >= 0) (void)!::read(wake, &n, sizeof n);
}

bool HelperConversation::start(const std::string& path, std::string& error) {
    if (!process_.start(path, error)) return false;
    pid_ = process_.pid();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    wakeRead_ = ends[0];
    wakeWrite_ = ends[1];
    process_.sendLine(std::string(probe::kSessionLine));
    lastActive_ = Clock::now();
    std::thread([self = shared_from_this()] { self->read(); }).detach();
    return true;
}

HelperConversation::~HelperConversation() {
    for (const int fd : {wakeRead_, wakeWrite_})
        if (fd >= 0) ::close(fd);
}

std::pair<probe::Tag, std::shared_ptr<PendingRun>> HelperConversation::open() {
    std::lock_guard lock(mutex_);
    if (ending_) return {0, nullptr};
    const probe::Tag tag = nextTag_++;
    auto run = std::make_shared<PendingRun>();
    runs_[tag] = run;
    return {tag, run};
}

void HelperConversation::send(probe::Tag tag, std::string_view line) {
    std::lock_guard lock(sendMutex_);
    process_.sendLine(probe::taggedLine(tag, line));
}

void HelperConversation::close(probe::Tag tag) {
    {
        std::lock_guard lock(mutex_);
        runs_.erase(tag);
        lastActive_ = Clock::now();
    }
    wakeReader();
}

void HelperConversation::fail(std::string problem) {
    {
        std::lock_guard lock(mutex_);
        if (!problem_) problem_ = std::move(problem);
        ending_ = true;
    }
    wakeReader();
}

void HelperConversation::retire() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wakeReader();
}
void HelperConversation::end() {
    {
        std::lock_guard lock(mutex_);
        ending_ = closeNow_ = true;
    }
    wakeReader();
}

bool HelperConversation::ending() {
    std::lock_guard lock(mutex_);
    return ending_;
}

std::size_t HelperConversation::runsUnderWay() {
    std::lock_guard lock(mutex_);
    return runs_.size();
}

void HelperConversation::waitUntilReaped() {
    std::unique_lock lock(mutex_);
    reapedChanged_.wait(lock, [this] { return reaped_; });
}

void HelperConversation::wakeReader() {
    const char one = 1;
    (void)!::write(wakeWrite_, &one, 1);
}

// The reader thread: lines to their runs until the helper's output ends,
// then the helper's exit, which every run still open shares.
void HelperConversation::read() {
    probe::LineReader in(process_.fd(), probe::kMaxLineLength);
    bool inputClosed = false;
    std::optional<std::string> problem;
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard lock(mutex_);
            if (!inputClosed && (closeNow_ || runs_.empty())) {
                const auto quietFor = Clock::now() - lastActive_;
                if (closeNow_ || ending_ || quietFor >= idle_) {
                    ending_ = true;
                    // The helper sees its input end, closes its capture and exits.
                    ::shutdown(process_.fd(), SHUT_WR);
                    inputClosed = true;
                } else {
                    timeout = static_cast<int>(
                        std::chrono::ceil<std::chrono::milliseconds>(idle_ - quietFor).count());
                }
            }
        }
        pollfd p[2] = {{process_.fd(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        const int ready = ::poll(p, 2, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            problem = formatString("tolvane-probe could not be read: %s", std::strerror(errno));
            break;
        }
        if (p[1].revents & POLLIN) {
            char buffer[64];
            while (::read(wakeRead_, buffer, sizeof buffer) > 0) {
            }
            std::lock_guard lock(mutex_);
            if (problem_) break;
        }
        if ((p[0].revents & (POLLIN | POLLERR | POLLHUP)) == 0) continue;
        auto result = in.readSome();
        if (result == probe::LineReader::ReadResult::Error && errno == ECONNRESET)
            result = probe::LineReader::ReadResult::EndOfFile;
        if (result == probe::LineReader::ReadResult::Error) {
            problem = formatString("tolvane-probe could not be read: %s", std::strerror(errno));
            break;
        }
        std::string line;
        while (!problem && in.takeLine(line)) problem = handle(line);
        if (problem) break;
        if (in.overlong()) {
            problem = "tolvane-probe sent an overlong line";
            break;
        }
        if (result == probe::LineReader::ReadResult::EndOfFile) {
            if (in.hasPartialLine()) problem = "tolvane-probe ended in the middle of a line";
            break;
        }
    }
    finish(problem);
}

std::optional<std::string> HelperConversation::handle(const std::string& line) {
    try {
        const probe::TaggedLine tagged = probe::splitTaggedLine(line);
        if (tagged.tagged) return toRun(tagged);
        const probe::HelperLine whole = probe::dispatchLine(tagged.rest, nobody_);
        if (whole.kind == probe::HelperLineKind::Refused) refused_ = whole.text;
        else if (whole.kind == probe::HelperLineKind::Failed) failed_ = whole.text;
        else return formatString("tolvane-probe sent a line of no request ('%s')", line.substr(0, 40).c_str());
        return std::nullopt;
    } catch (const probe::ProtocolError& e) {
        return formatString("tolvane-probe sent an unreadable line (%s)", e.what());
    }
}

std::optional<std::string> HelperConversation::toRun(const probe::TaggedLine& tagged) {
    std::lock_guard lock(mutex_);
    const auto found = runs_.find(tagged.tag);
    if (found == runs_.end()) return std::string("tolvane-probe reported for a request it was not given");
    PendingRun& run = *found->second;
    std::lock_guard runLock(run.mutex);
    run.lines.emplace_back(tagged.rest);
    run.signal();
    return std::nullopt;
}

void HelperConversation::finish(std::optional<std::string> problem) {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        if (problem_) problem = problem_;
    }
    if (problem) process_.kill();
    {
        std::lock_guard lock(sendMutex_);
        process_.closeChannel();
    }
    {
        std::lock_guard lock(mutex_);
        if (!problem && runs_.empty()) {
            // Its output ended with no run left on it: what remains is the
            // kernel closing its capture, and nobody waits for that.
            process_.reapAside(kExitGraceMs);
            reaped_ = true;
            reapedChanged_.notify_all();
            return;
        }
    }
    bool killed = false;
    const int status = process_.reap(kExitGraceMs, &killed);
    bool quiet = false;
    if (!problem && killed) problem = "tolvane-probe did not exit and was killed";
    if (!problem) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (refused_ && code == kExitRefused) problem = "tolvane-probe refused the request: " + *refused_;
        else if (failed_ && code == kExitFailed) {
            problem = *failed_;
            quiet = true;
        } else {
            problem = "tolvane-probe " + describeWaitStatus(status);
        }
    }
    std::lock_guard lock(mutex_);
    for (auto& [tag, run] : runs_) {
        std::lock_guard runLock(run->mutex);
        run->gone = true;
        run->goneProblem = *problem;
        run->goneQuietly = quiet;
        run->signal();
    }
    reaped_ = true;
    reapedChanged_.notify_all();
}
