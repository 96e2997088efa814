// Busy-link traffic for the lab tests: UDP datagrams to port 9 of one lab address,
// at a bounded rate for a bounded time, sent from a background process so the
// test can run the engine meanwhile.
//
//   lab_flood 198.18.1.10 20000 10    prints the sender's process id and returns;
//                                     the sender ends by itself after 10 s
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr long kMaxRate = 50000;   // datagrams per second
constexpr long kMaxSeconds = 30;
constexpr std::uint32_t kLabNet = 0xC6120000u;  // 198.18.0.0/15, the only place lab traffic may go
constexpr std::uint32_t kLabMask = 0xFFFE0000u;

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void flood(const sockaddr_in& to, long rate, long seconds) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    const char payload[200] = {};
    const long total = rate * seconds;
    const long perMillisecond = rate / 1000 > 0 ? rate / 1000 : 1;
    const double start = now();
    for (long sent = 0; sent < total && now() - start < static_cast<double>(seconds) + 1.0;) {
        for (long i = 0; i < perMillisecond && sent < total; ++i, ++sent)
            ::sendto(s, payload, sizeof payload, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // Keeps to the rate: sleep off whatever the sends ran ahead of it.
        const double ahead = static_cast<double>(sent) / static_cast<double>(rate) - (now() - start);
        if (ahead > 0) ::usleep(static_cast<useconds_t>(ahead * 1e6));
    }
    ::close(s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: lab_flood ADDRESS RATE SECONDS\n");
        return 2;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    const long rate = std::strtol(argv[2], nullptr, 10);
    const long seconds = std::strtol(argv[3], nullptr, 10);
    if (::inet_pton(AF_INET, argv[1], &to.sin_addr) != 1 || (ntohl(to.sin_addr.s_addr) & kLabMask) != kLabNet ||
        rate < 1 || rate > kMaxRate || seconds < 1 || seconds > kMaxSeconds) {
        std::fprintf(stderr, "lab_flood: only 198.18.0.0/15, 1-%ld per second, 1-%ld s\n", kMaxRate, kMaxSeconds);
        return 2;
    }
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child > 0) {
        std::printf("%d\n", static_cast<int>(child));
        return 0;
    }
    // The caller reads our output to its end: let go of it.
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    if (null > 2) ::close(null);
    ::setsid();
    flood(to, rate, seconds);
    return 0;
}
