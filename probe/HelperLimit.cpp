#include "probe/HelperLimit.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "net/TextHelpers.h"

namespace probe {
namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A small file of /proc read whole. The kernel makes it at the read and hands
// over all that fits, so a read that leaves room in the buffer was the last.
bool readSmallFile(int dir, const std::string& file, std::string& out) {
    const Descriptor fd(::openat(dir, file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    char buffer[4096];
    out.clear();
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        out.append(buffer, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buffer) return true;
    }
}

bool allDigits(const char* text) {
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// One process's status file: "Name:\t...", "State:\tZ (zombie)", "Uid:\treal effective saved fs".
bool isLiveProcessOf(int procDir, const std::string& pid, std::string_view name, uid_t realUid) {
    std::string status;
    if (!readSmallFile(procDir, pid + "/status", status)) return false;
    bool nameMatches = false, live = false, uidMatches = false;
    std::string_view rest = status;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, tab);
        const std::string_view value = line.substr(tab + 1);
        if (key == "Name:") nameMatches = value == name;
        if (key == "State:") live = !value.empty() && value[0] != 'Z' && value[0] != 'X';
        if (key == "Uid:") {
            uidMatches = value.substr(0, value.find('\t')) == std::to_string(realUid);
            break;  // Name and State come before Uid
        }
    }
    return nameMatches && live && uidMatches;
}

// The kernel's name of the process ("comm", what status calls Name): a file of a
// few bytes that the kernel makes far more cheaply than the status, so the
// count reads the status only of processes that carry the helper's name.
bool isNamed(int procDir, const std::string& pid, std::string_view name) {
    std::string comm;
    if (!readSmallFile(procDir, pid + "/comm", comm)) return false;
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm == name;
}

}  // namespace

std::size_t countProcesses(const std::string& procRoot, std::string_view name, uid_t realUid) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(procRoot.c_str()));
    if (!dir) return 0;
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!allDigits(entry->d_name)) continue;
        // A process that ends meanwhile has no files left to read and does not count.
        const std::string pid = entry->d_name;
        count += isNamed(::dirfd(dir.get()), pid, name) && isLiveProcessOf(::dirfd(dir.get()), pid, name, realUid);
    }
    return count;
}

std::optional<std::string> helperLimitProblem() {
    if (::prctl(PR_SET_NAME, kHelperProcessName, 0, 0, 0) != 0)
        return formatString("tolvane-probe: cannot name itself: %s", std::strerror(errno));
    const std::size_t running = countProcesses("/proc", kHelperProcessName, ::getuid());
    // It always sees itself; none at all means /proc cannot be read, and the limit would not hold.
    if (running == 0) return std::string("tolvane-probe: cannot count the helpers running for this user (/proc)");
    if (running > kMaxHelpersPerUser)
        return formatString("tolvane-probe: too many helpers running for this user (%zu)", kMaxHelpersPerUser);
    return std::nullopt;
}

}  // namespace probe
