#include "bench/lab/StartupBench.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

namespace labbench {

namespace {

const char* kServer = "198.18.4.100";

// The frames the helper hands the capture: an ARP request and a TCP SYN over
// Ethernet and IPv4 (14 + 28, 14 + 20 + 20 bytes). perf ends the length with ","
// when flags follow, else with ")".
const std::regex kArpSend(R"(len: 42[,)])");
const std::regex kSynSend(R"(len: 54[,)])");
constexpr const char* kRxRing = "optname: 5,";  // PACKET_RX_RING

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// One system call as perf trace prints it: "  14.357 ( 0.325 ms): tolvane-probe/15175 execve(...) = 0".
struct Call {
    double atMs = 0;
    double tookMs = 0;  // 0 where perf split the line
    pid_t pid = 0;
    std::string name;
    std::string args;
};

std::vector<Call> readTrace(const std::string& path) {
    static const std::regex line(R"(^\s*([0-9.]+) \(\s*([0-9.]*)[ a-z]*\): \S+/(\d+) (\w+)\((.*)$)");
    std::vector<Call> calls;
    std::ifstream in(path);
    std::string text;
    std::smatch m;
    while (std::getline(in, text)) {
        if (!std::regex_match(text, m, line)) continue;
        Call c;
        c.atMs = std::stod(m[1]);
        c.tookMs = m[2].length() > 0 ? std::stod(m[2]) : 0;
        c.pid = static_cast<pid_t>(std::stol(m[3]));
        c.name = m[4];
        c.args = m[5];
        calls.push_back(std::move(c));
    }
    return calls;
}

// The moments that bound the parts of one start, ms on perf's clock.
struct StartMoments {
    double cliExec, helperExec, procScan, afterScan, ringOpen, ringSet, arpSent, synSent;
};

std::optional<StartMoments> momentsOf(const std::vector<Call>& calls) {
    // The first exec is env's of tolvane-cli; the next by another process is the helper's.
    const auto firstExec = std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.name == "execve"; });
    if (firstExec == calls.end()) return std::nullopt;
    const auto helperExec = std::find_if(firstExec, calls.end(), [&](const Call& c) {
        return c.name == "execve" && c.pid != firstExec->pid;
    });
    if (helperExec == calls.end()) return std::nullopt;
    const pid_t helper = helperExec->pid;
    // The helper's calls from its exec on, each found after the one before.
    auto at = helperExec;
    const auto next = [&](auto matches) -> const Call* {
        at = std::find_if(at, calls.end(), [&](const Call& c) { return c.pid == helper && matches(c); });
        return at == calls.end() ? nullptr : &*at;
    };
    const Call* scan = next([](const Call& c) { return c.name == "getdents64"; });
    const Call* after = scan ? next([](const Call& c) { return c.name == "socket"; }) : nullptr;
    const Call* ring = after ? next([](const Call& c) {
        return c.name == "socket" && c.args.find("PACKET") != std::string::npos;
    }) : nullptr;
    const Call* rxRing = ring ? next([](const Call& c) {
        return c.name == "setsockopt" && c.args.find(kRxRing) != std::string::npos;
    }) : nullptr;
    if (!rxRing) return std::nullopt;
    const double ringSet = rxRing->atMs + rxRing->tookMs;
    const Call* arp = next([](const Call& c) { return c.name == "sendto" && std::regex_search(c.args, kArpSend); });
    const Call* syn = arp ? next([](const Call& c) {
        return c.name == "sendto" && std::regex_search(c.args, kSynSend);
    }) : nullptr;
    if (!syn) return std::nullopt;
    return StartMoments{firstExec->atMs, helperExec->atMs, scan->atMs, after->atMs,
                        ring->atMs,      ringSet,          arp->atMs,  syn->atMs};
}

bool havePerf() { return std::system("perf --version >/dev/null 2>&1") == 0; }

}  // namespace

void execToFirstSynTable(Wire& wire, const std::string& cli, int n, const Stats& inProcess) {
    const std::string target = std::string(kServer) + ":80";
    struct Row {
        const char* label;
        std::vector<std::string> args;
        Stats times;
    };
    std::vector<Row> rows = {
        {"tolvane-cli test", {cli, "test", target, "--json"}, {}},
        {"tolvane-cli trace", {cli, "trace", target, "-n", "--json"}, {}},
        {"tolvane-cli trace --fast", {cli, "trace", target, "--fast", "-n", "--json"}, {}},
        {"traceroute -T -n", {"traceroute", "-T", "-n", "-q", "3", "-w", "1", "-p", "80", kServer}, {}},
        {"tcptraceroute -n", {"tcptraceroute", "-n", "-q", "1", "-f", "4", "-m", "4", kServer, "80"}, {}},
    };
    // Round by round, so that every program meets the machine's load alike.
    for (int i = 0; i < n; ++i) {
        for (Row& row : rows) {
            wire.drain();
            Program p = start(row.args);
            const double syn = wire.firstSyn(5000);
            finish(p, SIGINT);  // the rest of the run is not measured here
            if (syn >= 0) row.times.add(syn - p.startReal);
            pause();
        }
    }
    std::printf("\n1. Program start (exec) to its first SYN on the wire (ms; kernel time stamps on c0)\n");
    for (const Row& row : rows) std::printf("   %-25s %s\n", row.label, row.times.text().c_str());
    std::printf("   %-25s %s   (run start: route, capture open, ARP)\n", "engine in process", inProcess.text().c_str());
    const double peer = rows[3].times.median();
    std::printf("   ratio to traceroute -T (medians): test %.1f, trace %.1f, trace --fast %.1f   (target 2)\n",
                peer > 0 ? rows[0].times.median() / peer : 0.0, peer > 0 ? rows[1].times.median() / peer : 0.0,
                peer > 0 ? rows[2].times.median() / peer : 0.0);
}

void startBreakdownTable(const std::string& cli, int n) {
    std::printf("\n1a. Where tolvane-cli test's start goes, exec to first SYN under perf trace (ms)\n");
    if (!havePerf()) {
        std::printf("   (perf not installed: scripts/setup.sh --bench installs linux-perf)\n");
        return;
    }
    struct Part {
        const char* label;
        const char* shortName;
        Stats times;
    };
    std::vector<Part> parts = {
        {"tolvane-cli start (exec to the helper's exec)", "CLI start", {}},
        {"helper start (exec to its /proc scan)", "helper start", {}},
        {"/proc scan (the user's helpers counted)", "/proc scan", {}},
        {"route, addresses, adapter list", "route", {}},
        {"capture ring (PACKET_RX_RING)", "ring", {}},
        {"filter and the rest of the open", "filter", {}},
        {"ARP exchange with r1", "ARP", {}},
    };
    Stats total;
    // perf keeps an output file it finds as FILE.old: each trace goes to a new
    // file in a folder of the benchmark's own, read and removed at once.
    char folder[] = "/tmp/tolvane-bench-perf-XXXXXX";
    if (!mkdtemp(folder)) return;
    const std::string path = std::string(folder) + "/calls";
    int unreadable = 0;
    for (int i = 0; i < n; ++i) {
        Program p = start({"perf", "trace", "-o", path, "-e", "execve,getdents64,socket,setsockopt,sendto", "--",
                           "env", cli, "test", std::string(kServer) + ":80", "--json"});
        finish(p);
        const auto m = momentsOf(readTrace(path));
        unlink(path.c_str());
        if (!m) {
            ++unreadable;
            continue;
        }
        const double bounds[] = {m->cliExec, m->helperExec, m->procScan, m->afterScan,
                                 m->ringOpen, m->ringSet,   m->arpSent,  m->synSent};
        for (std::size_t k = 0; k < parts.size(); ++k) parts[k].times.add(bounds[k + 1] - bounds[k]);
        total.add(m->synSent - m->cliExec);
        pause();
    }
    rmdir(folder);
    for (const Part& part : parts) std::printf("   %-46s %s\n", part.label, part.times.text().c_str());
    std::printf("   %-46s %s\n", "total under perf trace", total.text().c_str());
    if (unreadable > 0) std::printf("   (%d of %d traces lacked a part and are left out)\n", unreadable, n);
    // The parts by size, as one line.
    std::vector<const Part*> bySize;
    for (const Part& part : parts) bySize.push_back(&part);
    std::sort(bySize.begin(), bySize.end(),
              [](const Part* a, const Part* b) { return a->times.median() > b->times.median(); });
    std::printf("   medians by size: %.1f ms (", total.median());
    for (std::size_t k = 0; k < bySize.size(); ++k)
        std::printf("%s%s %.1f", k ? ", " : "", bySize[k]->shortName, bySize[k]->times.median());
    std::printf(")\n");
}

}  // namespace labbench
