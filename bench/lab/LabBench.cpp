// Lab benchmark: the engine side by side with tcptraceroute on the same lab path
// (client -> r1 -> r2 -> r3 -> server 198.18.4.100). Run inside the lab's client
// namespace by run_lab_bench.sh; prints plain text tables.
//
//   1. time from a program's start (exec) to its first SYN on the wire, and
//      where tolvane-cli's goes (StartupBench)
//   2. round-trip times per hop as reported, and as the wire shows them
//   3. CPU time used while waiting for replies that never come
//   4. time from a stop request to the end of the thread
//   5. a whole trace of the path: paced, fast, and traceroute -T
//   6-9. the same as a user runs it: tolvane-cli with its helper (FrontEndBench)
//   10. with "delay ADAPTER SERVER PORT": round trips on a delayed link (DelayBench)
// With "startup" only 1, 5, 7 and 9: the start-up and single-run figures.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/lab/DelayBench.h"
#include "bench/lab/FrontEndBench.h"
#include "bench/lab/Processes.h"
#include "bench/lab/StartupBench.h"
#include "bench/lab/Wire.h"
#include "tests/support/LabEngineRun.h"
#include "trace/Notifier.h"

extern char** environ;

namespace {

using labbench::nowMonoMs;
using labbench::nowRealMs;
using labbench::processCpuMs;
using labbench::Stats;
using labbench::Wire;

const char* kServer = "198.18.4.100";

TraceRequest request(std::uint32_t port, std::uint32_t hops, std::uint32_t probes, std::uint32_t firstTtl) {
    return labsupport::traceRequest(kServer, port, hops, probes, firstTtl);
}

// One run on its thread, with the events it reported after it ended. The end is
// polled finely: the stop table measures it.
struct Run : labsupport::EngineRun {
    using EngineRun::EngineRun;
    void waitEnd() {
        while (thread.isRunning()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
};

// tcptraceroute with the given arguments; its output, CPU time (ms) and wall time (ms).
struct PeerRun {
    std::string output;
    double cpuMs = 0;
    double wallMs = 0;
    double startReal = 0;
    pid_t pid = -1;
    int outFd = -1;
};

PeerRun startPeer(const std::vector<std::string>& args) {
    PeerRun r;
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
    r.startReal = nowRealMs();
    if (posix_spawnp(&r.pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipefd[1]);
    r.outFd = pipefd[0];
    return r;
}

void finishPeer(PeerRun& r) {
    char buf[4096];
    ssize_t n;
    while ((n = read(r.outFd, buf, sizeof buf)) > 0) r.output.append(buf, static_cast<std::size_t>(n));
    close(r.outFd);
    int status;
    rusage usage{};
    wait4(r.pid, &status, 0, &usage);
    r.wallMs = nowRealMs() - r.startReal;
    r.cpuMs = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
              usage.ru_stime.tv_usec / 1e3;
}

// The engine's own start in process: from the thread's start to the first SYN.
Stats inProcessFirstSyn(Wire& wire, int n) {
    Stats ours;
    for (int i = 0; i < n; ++i) {
        wire.drain();
        Run run(request(80, 1, 1, 128));
        const double start = nowRealMs();
        run.thread.start();
        const double syn = wire.firstSyn(5000);
        if (syn >= 0) ours.add(syn - start);
        run.waitEnd();
    }
    return ours;
}

// Per-hop RTTs as "a b c" strings, from tcptraceroute's output.
std::map<int, std::string> peerHops(const std::string& out) {
    std::map<int, std::string> hops;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int hop;
        if (!(words >> hop)) continue;
        std::string w, prev, times;
        while (words >> w) {
            if (w == "ms") times += prev + " ";
            prev = w;
        }
        hops[hop] = times;
    }
    return hops;
}

void rttTable(Wire& wire) {
    wire.drain();
    Run run(request(80, 30, 3, 1));
    run.thread.start();
    const std::vector<double> onWire = wire.wireRtts(8000);
    run.waitEnd();
    std::map<int, std::string> ours;
    for (const GUITraceEvent& e : run.takeEvents())
        if (e.kind == EventKind::HopReply || e.kind == EventKind::PortOpen || e.kind == EventKind::PortClosed)
            ours[e.hopIndex + 1] += std::to_string(e.rttMs) + " ";

    PeerRun p = startPeer({"tcptraceroute", "-n", "-q", "3", kServer, "80"});
    finishPeer(p);
    const auto peer = peerHops(p.output);

    std::printf("\n2. Round-trip times per hop, trace to %s:80, 3 probes per hop (ms)\n", kServer);
    std::printf("   hop  tolvane (whole ms)   tcptraceroute            wire, SYN to answer (tolvane's probes)\n");
    std::size_t w = 0;
    for (const auto& [hop, times] : ours) {
        std::string wireText;
        for (int k = 0; k < 3 && w < onWire.size(); ++k, ++w) {
            char b[16];
            std::snprintf(b, sizeof b, "%.3f ", onWire[w]);
            wireText += b;
        }
        const auto it = peer.find(hop);
        std::printf("   %3d  %-20s %-24s %s\n", hop, times.c_str(), it == peer.end() ? "-" : it->second.c_str(),
                    wireText.c_str());
    }
}

void cpuTable() {
    Run run(request(82, 1, 3, 128));  // silently dropped: three full 1000 ms waits
    const double cpu0 = processCpuMs();
    const double wall0 = nowMonoMs();
    run.thread.start();
    while (run.thread.isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double cpu = processCpuMs() - cpu0;
    const double wall = nowMonoMs() - wall0;

    PeerRun p = startPeer({"tcptraceroute", "-n", "-q", "3", "-w", "1", "-f", "10", "-m", "10", kServer, "82"});
    finishPeer(p);
    std::printf("\n3. CPU time while waiting for replies that never come (port 82, silently dropped, 3 probes)\n");
    std::printf("   tolvane       %7.1f ms CPU in %7.1f ms wall  (%.2f %% of one core; each probe waits in one poll)\n",
                cpu, wall, 100.0 * cpu / wall);
    std::printf("   tcptraceroute %7.1f ms CPU in %7.1f ms wall  (%.2f %% of one core)\n", p.cpuMs, p.wallMs,
                100.0 * p.cpuMs / p.wallMs);
}

void stopTable(int n) {
    std::mt19937 random(7);
    Stats waiting, pausing, peer;
    // n port tests, each stopped at a random moment within 100 ms + spreadMs of its start.
    auto stopPortTests = [&](std::uint32_t port, unsigned spreadMs, Stats& into) {
        for (int i = 0; i < n; ++i) {
            Run run(request(port, 1, 3, 128));
            run.thread.start();
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % spreadMs));
            const double t0 = nowMonoMs();
            run.output.requestStop();
            run.waitEnd();
            into.add(nowMonoMs() - t0);
        }
    };
    stopPortTests(82, 800, waiting);    // silently dropped: stopped while waiting for a reply
    stopPortTests(80, 1200, pausing);   // open: fast answers, then 500 ms pauses
    for (int i = 0; i < n / 2; ++i) {
        PeerRun p = startPeer({"tcptraceroute", "-n", "-q", "3", "-w", "1", "-f", "10", "-m", "10", kServer, "82"});
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 800));
        const double t0 = nowRealMs();
        kill(p.pid, SIGINT);
        finishPeer(p);
        peer.add(nowRealMs() - t0);
    }
    std::printf("\n4. Stop request to end of thread (ms)\n");
    std::printf("   tolvane, waiting for a reply   %s\n", waiting.text().c_str());
    std::printf("   tolvane, any moment of a test  %s   (a probe's 50 ms floor can come first)\n",
                pausing.text().c_str());
    std::printf("   tcptraceroute, SIGINT to exit  %s\n", peer.text().c_str());
}

// The same path traced end to end: the paced trace (its floor and pauses are
// what it promises), the fast trace, and traceroute -T.
void traceTable(int n) {
    Stats paced, fast, peer;
    std::size_t pacedHops = 0, fastHops = 0;
    for (int i = 0; i < n; ++i) {
        for (const bool isFast : {false, true}) {
            TraceRequest r = request(80, 30, 3, 1);
            r.fastTrace = isFast;
            Run run(r);
            const double t0 = nowMonoMs();
            run.thread.start();
            run.waitEnd();
            (isFast ? fast : paced).add(nowMonoMs() - t0);
            std::size_t hops = 0;
            for (const GUITraceEvent& e : run.takeEvents()) hops += e.kind == EventKind::HopStarted ? 1 : 0;
            (isFast ? fastHops : pacedHops) = hops;
        }
        const double t0 = nowMonoMs();
        PeerRun p = startPeer({"traceroute", "-T", "-n", "-q", "3", "-w", "1", "-p", "80", kServer});
        finishPeer(p);
        peer.add(nowMonoMs() - t0);
    }
    std::printf("\n5. A whole trace of the path, 3 probes per hop (ms)\n");
    std::printf("   tolvane, paced            %s   (%zu hops)\n", paced.text().c_str(), pacedHops);
    std::printf("   tolvane, fast             %s   (%zu hops)\n", fast.text().c_str(), fastHops);
    std::printf("   traceroute -T             %s   (includes process start)\n", peer.text().c_str());
}

// Where a port test through tolvane-cli spends what is not pacing: from the
// program's start to its first SYN (program and helper start, route, capture
// ring, ARP), and from its last answer to its exit less the pause the last
// probe still takes (floor and pause: 550 ms).
void cliPortTestPartsTable(Wire& wire, const std::string& cli, int n) {
    Stats setup, teardown;
    for (int i = 0; i < n; ++i) {
        wire.drain();
        labbench::Program p = labbench::start({cli, "test", std::string(kServer) + ":80", "--json"});
        const double syn = wire.firstSyn(5000);
        // The exit is timed as it happens, while the wire is watched.
        std::thread waiter([&p] { labbench::finish(p); });
        const double last = wire.lastIncoming(2000);
        waiter.join();
        const double exitReal = p.startReal + p.wallMs;
        if (syn >= 0) setup.add(syn - p.startReal);
        if (last >= 0) teardown.add(exitReal - last - 550);
    }
    std::printf("   start to first SYN    %s\n", setup.text().c_str());
    std::printf("   last answer to exit   %s   (less the last probe's 50 ms floor and 500 ms pause)\n",
                teardown.text().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The programs started here read a settings store of their own: the defaults.
    char home[] = "/tmp/tolvane-bench-XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", home, 1);
    const std::string cli = TOLVANE_CLI_PATH;
    if (argc == 5 && std::string(argv[1]) == "delay") {
        labbench::delayTable(cli, argv[2], argv[3], std::atoi(argv[4]));
        rmdir(home);
        return 0;
    }
    setUserNotifier([](const std::string& text) { std::fprintf(stderr, "notifier: %s\n", text.c_str()); });
    Wire wire;
    std::printf("Lab path: client 198.18.1.10 -> r1 -> r2 -> r3 -> server %s (veth pairs, no added delay)\n", kServer);
    labbench::execToFirstSynTable(wire, cli, 20, inProcessFirstSyn(wire, 20));
    labbench::startBreakdownTable(cli, 10);
    if (argc == 2 && std::string(argv[1]) == "startup") {
        // Only the start-up and single-run figures: 1, 1a, 5, 7 and 9.
        traceTable(5);
        labbench::portTestCostTable(cli, 10);
        cliPortTestPartsTable(wire, cli, 10);
        labbench::cliFastTraceTable(cli, 10);
        rmdir(home);
        return 0;
    }
    rttTable(wire);
    cpuTable();
    stopTable(20);
    traceTable(5);
    labbench::frontEndCpuTable(cli);
    labbench::portTestCostTable(cli, 10);
    cliPortTestPartsTable(wire, cli, 10);
    labbench::interruptTable(cli, 20);
    labbench::cliFastTraceTable(cli, 10);
    rmdir(home);
    return 0;
}
