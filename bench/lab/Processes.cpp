#include "bench/lab/Processes.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace labbench {

namespace {
double ms(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

std::vector<std::string> tasks(pid_t pid) {
    std::vector<std::string> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
    closedir(d);
    return out;
}
}  // namespace

double nowRealMs() { return ms(CLOCK_REALTIME); }
double nowMonoMs() { return ms(CLOCK_MONOTONIC); }
double processCpuMs() { return ms(CLOCK_PROCESS_CPUTIME_ID); }

double Stats::median() const {
    if (v.empty()) return 0;
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
}

std::string Stats::text() const {
    if (v.empty()) return "n/a";
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    char buf[96];
    std::snprintf(buf, sizeof buf, "median %7.2f  min %7.2f  max %7.2f  (n=%zu)", median(), *lo, *hi, v.size());
    return buf;
}

Program start(const std::vector<std::string>& args) {
    Program p;
    int pipefd[2];
    if (pipe(pipefd) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    // SIGINT as a terminal gives it, even when this benchmark was started in the background (ignored there).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    p.startReal = nowRealMs();
    p.startMono = nowMonoMs();
    if (posix_spawnp(&p.pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipefd[1]);
    p.outFd = pipefd[0];
    return p;
}

void finish(Program& p, int signal) {
    if (signal != 0) kill(p.pid, signal);
    // The exit first: a helper the program left behind may hold the pipe a moment longer.
    waitpid(p.pid, &p.status, 0);
    p.wallMs = nowMonoMs() - p.startMono;
    char buf[4096];
    ssize_t n;
    while ((n = read(p.outFd, buf, sizeof buf)) > 0) p.output.append(buf, static_cast<std::size_t>(n));
    close(p.outFd);
}

double cpuNs(pid_t pid) {
    double total = 0;
    for (const auto& task : tasks(pid)) {
        std::ifstream in(task + "/schedstat");
        double ns = 0;
        if (in >> ns) total += ns;
    }
    return total;
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    for (const auto& task : tasks(pid)) {
        std::ifstream in(task + "/children");
        pid_t c;
        while (in >> c) out.push_back(c);
    }
    return out;
}

}  // namespace labbench
