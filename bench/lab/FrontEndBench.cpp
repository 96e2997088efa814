#include "bench/lab/FrontEndBench.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "bench/lab/Processes.h"

namespace labbench {

namespace {

const char* kServer = "198.18.4.100";

void sleepMs(double ms) { std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms * 1000))); }

// A port test of an open port: three probes, each followed by the 50 ms floor
// (an answer under 50 ms) and the pause after an answer under 500 ms (ten 50 ms steps).
constexpr double kPortTestPacingMs = 3 * (50.0 + 500.0);

// CPU (ns) of the process and all its children now.
double treeCpuNs(pid_t pid) {
    double total = cpuNs(pid);
    for (const pid_t child : childrenOf(pid)) total += cpuNs(child);
    return total;
}

// Share of one core used by the process tree between two moments after its start.
double coreShare(const Program& p, double fromMs, double toMs) {
    sleepMs(fromMs - (nowMonoMs() - p.startMono));
    const double cpu0 = treeCpuNs(p.pid), t0 = nowMonoMs();
    sleepMs(toMs - (nowMonoMs() - p.startMono));
    const double cpu1 = treeCpuNs(p.pid), t1 = nowMonoMs();
    return 100.0 * (cpu1 - cpu0) / 1e6 / (t1 - t0);
}

std::vector<std::string> cliHopAddresses(const std::string& json) {
    // Each hop object carries "address" before its probes.
    std::vector<std::string> out;
    static const std::regex hop(R"re(\{"hop": \d+, "address": "([0-9.]*)")re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), hop); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

std::vector<std::string> tracerouteAddresses(const std::string& output) {
    std::vector<std::string> out;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int hop;
        std::string address;
        if (words >> hop >> address) out.push_back(address);
    }
    return out;
}

}  // namespace

void frontEndCpuTable(const std::string& cli) {
    // Port 82 is dropped: three probes wait their whole second each. Measured from
    // 0.5 s (the helper is up, the first probe waits) to 2.8 s after the start.
    Stats ours, peer;
    for (int i = 0; i < 3; ++i) {
        Program p = start({cli, "test", std::string(kServer) + ":82", "--json"});
        ours.add(coreShare(p, 500, 2800));
        finish(p);
        Program t = start({"tcptraceroute", "-n", "-q", "3", "-w", "1", "-f", "10", "-m", "10", kServer, "82"});
        peer.add(coreShare(t, 500, 2800));
        finish(t);
    }
    std::printf("\n6. CPU while a probe waits for a dropped port, programs as started by a user (%% of one core,\n"
                "   0.5 s to 2.8 s after the start; tolvane-cli and its tolvane-probe summed)\n");
    std::printf("   tolvane-cli + helper  %s\n", ours.text().c_str());
    std::printf("   tcptraceroute         %s\n", peer.text().c_str());
    std::printf("   ratio (medians)       %.2f\n", peer.median() > 0 ? ours.median() / peer.median() : 0.0);
}

void portTestCostTable(const std::string& cli, int n) {
    Stats wall, beyond;
    for (int i = 0; i < n; ++i) {
        Program p = start({cli, "test", std::string(kServer) + ":80", "--json"});
        finish(p);
        wall.add(p.wallMs);
        beyond.add(p.wallMs - kPortTestPacingMs);
    }
    std::printf("\n7. A port test of an open port with tolvane-cli test (through the helper), start to exit (ms)\n");
    std::printf("   wall                  %s\n", wall.text().c_str());
    std::printf("   beyond the pacing     %s   (pacing %.0f ms: 3 x (50 ms floor + 500 ms pause))\n",
                beyond.text().c_str(), kPortTestPacingMs);
    std::printf("   ratio to the pacing   %.3f (median)\n", wall.median() / kPortTestPacingMs);
}

void interruptTable(const std::string& cli, int n) {
    std::mt19937 random(11);
    Stats ours, peer;
    for (int i = 0; i < n; ++i) {
        // From TTL 4 every probe reaches the server's dropped port and waits its second.
        Program p = start({cli, "trace", std::string(kServer) + ":82", "--first-ttl", "4", "-n", "--json"});
        sleepMs(300 + random() % 1200);
        const double t0 = nowMonoMs();
        kill(p.pid, SIGINT);
        finish(p);
        ours.add(nowMonoMs() - t0);
    }
    for (int i = 0; i < n; ++i) {
        Program t = start({"tcptraceroute", "-n", "-q", "3", "-w", "1", "-f", "4", kServer, "82"});
        sleepMs(300 + random() % 1200);
        const double t0 = nowMonoMs();
        kill(t.pid, SIGINT);
        finish(t);
        peer.add(nowMonoMs() - t0);
    }
    std::printf("\n8. Ctrl+C (SIGINT) while a trace waits for a dropped port, to the program's exit (ms)\n");
    std::printf("   tolvane-cli trace     %s\n", ours.text().c_str());
    std::printf("   tcptraceroute         %s\n", peer.text().c_str());
}

void cliFastTraceTable(const std::string& cli, int n) {
    Stats ours, peer;
    std::vector<std::string> ourHops, peerHops;
    for (int i = 0; i < n; ++i) {
        Program p = start({cli, "trace", std::string(kServer) + ":80", "--fast", "-n", "--json"});
        finish(p);
        ours.add(p.wallMs);
        ourHops = cliHopAddresses(p.output);
        Program t = start({"traceroute", "-T", "-n", "-q", "3", "-w", "1", "-p", "80", kServer});
        finish(t);
        peer.add(t.wallMs);
        peerHops = tracerouteAddresses(t.output);
    }
    const auto join = [](const std::vector<std::string>& v) {
        std::string s;
        for (const auto& a : v) s += (s.empty() ? "" : " ") + a;
        return s;
    };
    std::printf("\n9. A whole trace as a user starts it, process start to exit (ms)\n");
    std::printf("   tolvane-cli --fast    %s   hops: %s\n", ours.text().c_str(), join(ourHops).c_str());
    std::printf("   traceroute -T -n      %s   hops: %s\n", peer.text().c_str(), join(peerHops).c_str());
    std::printf("   hops equal: %s; ratio (medians) %.1f\n", ourHops == peerHops ? "yes" : "NO",
                peer.median() > 0 ? ours.median() / peer.median() : 0.0);
}

}  // namespace labbench
