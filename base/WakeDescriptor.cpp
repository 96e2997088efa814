#include "base/WakeDescriptor.h"

#include <cerrno>
#include <climits>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "base/MillisecondTimer.h"

namespace thread {

WakeDescriptor::WakeDescriptor() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeDescriptor::~WakeDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

void WakeDescriptor::signal() {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    // Only fails when the counter is full, and then the descriptor is readable anyway.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeDescriptor::clear() {
    if (fd_ < 0) return;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

bool waitReadable(std::initializer_list<int> fds, std::uint32_t timeoutMs) {
    pollfd set[4];
    nfds_t n = 0;
    for (const int fd : fds)
        if (fd >= 0 && n < 4) set[n++] = pollfd{fd, POLLIN, 0};
    const int timeout = timeoutMs > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
    const int ready = ::poll(set, n, timeout);
    return ready > 0;
}

void sleepUnlessWoken(std::uint32_t ms, int wakeFd) {
    if (wakeFd < 0 || hasClockHooks()) {
        sleepMilliseconds(ms);
        return;
    }
    waitReadable({wakeFd}, ms);
}

}  // namespace thread
