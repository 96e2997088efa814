#include "probeclient/HelperProcess.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstring>
#include <system_error>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/TextHelpers.h"

namespace {

constexpr int kReapStepMs = 10;

// Closes the spawn objects on every way out of start().
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// Waits up to graceMs for the child to exit, then kills its group and waits for
// it; the wait status.
int waitForChild(pid_t pid, int graceMs, bool* killed) {
    int status = 0;
    if (killed) *killed = false;
    if (pid <= 0) return status;
    // The steady clock itself, not the replaceable millisecond clock: a test's
    // manual clock must not turn this wait into a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (r == 0 && std::chrono::steady_clock::now() >= deadline) {
            // The group the child leads; the child is not reaped yet, so the id is still its own.
            ::kill(-pid, SIGKILL);
            if (killed) *killed = true;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(kReapStepMs));
    }
    return status;
}

}  // namespace

HelperProcess::~HelperProcess() {
    if (pid_ > 0) {
        kill();
        reap(0);
    }
    closeChannel();
}

bool HelperProcess::start(const std::string& path, std::string& error) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = std::strerror(errno);
        return false;
    }
    SpawnSetup setup;
    // dup2 clears close-on-exec on the child's copies; every other descriptor of
    // this (possibly many-threaded) program stays out of the helper.
    posix_spawn_file_actions_adddup2(&setup.actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::string name = path.substr(path.rfind('/') + 1);
    char* argv[] = {name.data(), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv, envp);
    ::close(ends[1]);
    if (rc != 0) {
        ::close(ends[0]);
        error = std::strerror(rc);
        return false;
    }
    fd_ = ends[0];
    pid_ = pid;
    return true;
}

bool HelperProcess::sendLine(const std::string& line) {
    if (fd_ < 0) return false;
    const std::string whole = line + '\n';
    std::size_t done = 0;
    while (done < whole.size()) {
        const ssize_t n = ::send(fd_, whole.data() + done, whole.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void HelperProcess::closeChannel() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void HelperProcess::kill() {
    // The whole group the child leads, so nothing it started keeps the channel
    // (or the front end's standard error) open. Only called before the reap, so
    // the group id cannot belong to anyone else yet.
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

int HelperProcess::reap(int graceMs, bool* killed) {
    const int status = waitForChild(pid_, graceMs, killed);
    pid_ = -1;
    return status;
}

void HelperProcess::reapAside(int graceMs) {
    if (pid_ <= 0) return;
    const pid_t pid = pid_;
    try {
        std::thread([pid, graceMs] { waitForChild(pid, graceMs, nullptr); }).detach();
        pid_ = -1;
    } catch (const std::system_error&) {
        reap(graceMs);
    }
}

std::string describeWaitStatus(int status) {
    if (WIFEXITED(status)) return formatString("exited with status %d", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = ::sigdescr_np(WTERMSIG(status));
        return formatString("ended by signal %d (%s)", WTERMSIG(status), name ? name : "unknown");
    }
    return formatString("ended with wait status %d", status);
}
