#include "ChildRun.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "EngineTestSupport.h"
#include "trace/Notifier.h"
#include "trace/TCPTraceThread.h"

namespace enginetest {
namespace {

int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 8) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~Listener() {
        if (fd >= 0) close(fd);
    }
};

ChildPortTest portTest(std::uint16_t port) {
    ChildPortTest r;
    std::mutex m;
    setUserNotifier([&](const std::string& text) {
        std::lock_guard lock(m);
        r.notices.push_back(text);
    });
    r.descriptorsBefore = openDescriptors();
    {
        RecordingSink sink;
        TCPTraceThread t(portTestRequest("127.0.0.1", port), sink);
        t.start();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (t.isRunning() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (t.isRunning()) _exit(4);  // a hang must not pass for a result
        r.lines = sink.lines();
        for (const std::string& reason : sink.reasons()) r.notices.push_back("reason " + reason);
    }
    // The worker's capture is closed aside once the run has ended (its close
    // waits on the kernel): its descriptor goes a moment later, and a leak never.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (openDescriptors() > r.descriptorsBefore && std::chrono::steady_clock::now() < settled)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    r.descriptorsAfter = openDescriptors();
    setUserNotifier({});
    return r;
}

bool enterOwnLoopbackNamespace() {
    if (unshare(CLONE_NEWNET) != 0) return false;
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    const bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags |= IFF_UP, true) &&
                    ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    if (s >= 0) close(s);
    return up;
}

void put(std::ostringstream& out, const ChildPortTest& t) {
    out << t.descriptorsBefore << ' ' << t.descriptorsAfter << ' ' << t.lines.size() << ' ' << t.notices.size()
        << '\n';
    for (const auto& l : t.lines) out << l << '\n';
    for (const auto& n : t.notices) out << n.size() << '\n' << n;
}

bool get(std::istringstream& in, ChildPortTest& t) {
    std::size_t lines = 0, notices = 0;
    if (!(in >> t.descriptorsBefore >> t.descriptorsAfter >> lines >> notices)) return false;
    in.ignore();
    for (std::size_t i = 0; i < lines; ++i) {
        std::string l;
        std::getline(in, l);
        t.lines.push_back(l);
    }
    for (std::size_t i = 0; i < notices; ++i) {
        std::size_t size = 0;
        in >> size;
        in.ignore();
        std::string n(size, '\0');
        in.read(n.data(), static_cast<std::streamsize>(size));
        t.notices.push_back(n);
    }
    return static_cast<bool>(in);
}

}  // namespace

ChildResult runPortTestsInChild(const ChildSetup& setup) {
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (setup.ownLoopbackNamespace && !enterOwnLoopbackNamespace()) _exit(2);
        if (setup.dropCapabilities) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2] = {};
            if (syscall(SYS_capset, &header, data) != 0) _exit(3);
        }
        Listener open;
        std::uint16_t closed = 0;
        {
            Listener gone;
            closed = gone.port;
        }
        std::ostringstream out;
        out << open.port << ' ' << closed << '\n';
        put(out, portTest(open.port));
        put(out, portTest(closed));
        const std::string text = out.str();
        if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(5);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.failure = "child ended with status " + std::to_string(status);
        return result;
    }
    std::istringstream in(text);
    in >> result.openPort >> result.closedPort;
    in.ignore();
    result.ok = get(in, result.open) && get(in, result.closed);
    if (!result.ok) result.failure = "unreadable child report";
    return result;
}

}  // namespace enginetest
