#include "servers/ListLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include "servers/WholeFile.h"

namespace {

// The pid the holder wrote, as text; empty when there is none to read.
std::string holderOf(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return {};
    std::string pid(text, static_cast<std::size_t>(n));
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return {};
    return pid;
}

}  // namespace

ListLock::~ListLock() { release(); }

std::string ListLock::lockPathOf(const std::string& path) {
    const std::string target = wholeFile::targetOf(path);
    const auto slash = target.rfind('/');
    if (slash == std::string::npos) return "." + target + ".lock";
    return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".lock";
}

std::optional<std::string> ListLock::acquire(const std::string& path, std::chrono::milliseconds patience,
                                             int stopFd) {
    release();
    // Only a list has a lock beside it: a link to a device or a FIFO must not
    // make a lock file wherever the link points (/dev/.zero.lock).
    if (const auto st = wholeFile::kindOf(path); st && *st != "a regular file")
        return "it is " + *st + ", not a regular file";
    const std::string lockPath = lockPathOf(path);
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        const int error = errno;
        // Another user's lock file locks as well when only read: flock needs no write access.
        fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return "cannot make the lock file " + lockPath + ": " + std::strerror(error);
    }
    // flock has no wait with a deadline: try, then sleep on the stop descriptor
    // for a short step. A writer holds the lock for milliseconds.
    constexpr int kStepMs = 20;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            return "cannot lock " + lockPath + ": " + why;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::string pid = holderOf(fd);
            ::close(fd);
            return "another program is changing it" + (pid.empty() ? std::string() : " (pid " + pid + ")") +
                   "; try again when it has finished";
        }
        pollfd stop{stopFd, POLLIN, 0};
        if (::poll(&stop, stopFd >= 0 ? 1 : 0, kStepMs) > 0) {
            ::close(fd);
            return std::string("stopped while waiting for another program to finish changing it");
        }
    }
    // Who holds it, for a writer that gives up waiting. Not checked: the lock
    // works without the note (and a lock file opened only to read takes none).
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    m_fd = fd;
    return std::nullopt;
}

void ListLock::release() {
    if (m_fd < 0) return;
    ::close(m_fd);  // drops the lock
    m_fd = -1;
}
