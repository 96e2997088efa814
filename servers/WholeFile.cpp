#include "servers/WholeFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wholeFile {

namespace {

std::string reason(int error) { return std::strerror(error); }

Stamp stampOfStat(const struct stat& st) {
    Stamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.sizeBytes = static_cast<std::uint64_t>(st.st_size);
    s.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

std::string notRegular(unsigned mode) { return "it is " + kindOfMode(mode) + ", not a regular file"; }

// Closes on every path out; the result of the close that matters is taken by hand.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // The close's own result: on some file systems it is where a write error shows.
    int close() {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string kindOfMode(unsigned mode) {
    switch (mode & S_IFMT) {
    case S_IFDIR: return "a directory";
    case S_IFIFO: return "a FIFO (named pipe)";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
    case S_IFREG: return "a regular file";
    default: return "not a file";
    }
}

std::string targetOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;  // a dangling link: a write replaces the link itself
    std::string target(real);
    std::free(real);
    return target;
}

std::optional<std::string> kindOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return kindOfMode(st.st_mode);
}

std::optional<Stamp> stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return stampOfStat(st);
}

std::optional<std::string> readRegular(const std::string& path, std::uint64_t limitBytes, std::string& bytes,
                                       Stamp* stamp) {
    // Looked at before the open: opening some devices does something (a tape
    // rewinds, a modem line is raised), and a FIFO's open waits for a writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return reason(errno);
    if (!S_ISREG(st.st_mode)) return notRegular(st.st_mode);
    // O_NONBLOCK too, in case the name was replaced by a FIFO in between;
    // the fstat below tells what was actually opened.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return reason(errno);
    if (::fstat(fd.get(), &st) != 0) return reason(errno);
    if (!S_ISREG(st.st_mode)) return notRegular(st.st_mode);
    const auto tooLarge = [&](std::uint64_t size) {
        return "it is " + std::to_string(size) + " bytes, larger than any server list (the limit is " +
               std::to_string(limitBytes / (1024 * 1024)) + " MiB)";
    };
    if (static_cast<std::uint64_t>(st.st_size) > limitBytes) return tooLarge(static_cast<std::uint64_t>(st.st_size));
    std::string read;
    read.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return reason(errno);
        }
        if (n == 0) break;
        read.append(buffer, static_cast<std::size_t>(n));
        // A file still growing while it is read is held to the same limit.
        if (read.size() > limitBytes) return tooLarge(read.size());
    }
    if (stamp) *stamp = stampOfStat(st);
    bytes = std::move(read);
    return std::nullopt;
}

std::optional<std::string> writeWhole(const std::string& path, std::string_view bytes, Stamp* stamp) {
    const std::string target = targetOf(path);
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    // Renaming over a directory, FIFO or device would replace it with a file.
    if (replacing && !S_ISREG(old.st_mode)) return notRegular(old.st_mode);

    const std::string folder = folderOf(target);
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temporary = folder + "/." + nameOf(target) + ".tmp-" + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1));
        // 0666 less the umask, as any new file the user makes.
        raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST) return reason(errno);
    }
    if (raw < 0) return reason(EEXIST);
    Descriptor fd(raw);
    const auto fail = [&](int error) -> std::optional<std::string> {
        if (fd.get() >= 0) fd.close();
        ::unlink(temporary.c_str());
        return reason(error);
    };
    if (replacing && ::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail(errno);
    if (!writeAll(fd.get(), bytes)) return fail(errno);
    // The bytes are on the disk before the name points at them.
    if (::fsync(fd.get()) != 0) return fail(errno);
    struct stat written {};
    if (::fstat(fd.get(), &written) != 0) return fail(errno);
    if (fd.close() != 0) return fail(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
    // The rename itself is on the disk once the folder is. Its result is not
    // a failure of the save: the new file is in place and whole, and saying
    // "nothing was saved" now would be untrue.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)::fsync(dir.get());
    if (stamp) *stamp = stampOfStat(written);
    return std::nullopt;
}

}  // namespace wholeFile
