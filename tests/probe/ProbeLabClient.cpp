// A front end in miniature for the lab tests: runs one port test or trace route
// through TCPTraceThread and GUITraceOutput, exactly as the windows do, either in
// this process or through tolvane-probe, and prints every event that reached the
// queue, one per line. Round-trip times vary from run to run and are left out.
//
//   probe_lab_client in-process|HELPER_PATH HOST PORT [HOPS PROBES] [stop-at-timeout] [watch]
//                    [source=ADDRESS|DEVICE] [fast]
//   probe_lab_client session HELPER_PATH HOST PORT HOST PORT ...
//
// session runs one port test per HOST PORT, all at once through one helper of a
// ProbeHelperSession, prints "helpers N", the number of helper processes seen
// while they ran, and then each run's events and failure after "run N".
//
// source= and fast set the trace settings' advanced options (the source address
// or device probes leave from, the fast trace).
// stop-at-timeout asks for a stop, as the Stop button does, once the first
// timed-out probe has been drained. watch looks, once the first probe's result
// has been drained (the helper is probing then), at the helper's capability
// sets in /proc and at every adapter's promiscuity count (ip -d link), and
// prints them: "helper CapPrm X CapEff Y CapAmb Z" per thread, "promiscuity
// ADAPTER N" per adapter.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>

#include "probeclient/ProbeHelperRunner.h"
#include "probeclient/ProbeHelperSession.h"
#include "trace/GUITraceOutput.h"
#include "trace/Notifier.h"
#include "trace/TCPTraceThread.h"

namespace {

void printEvent(const GUITraceEvent& e) {
    const bool timed = e.kind == EventKind::HopReply || e.kind == EventKind::PortOpen || e.kind == EventKind::PortClosed;
    std::printf("event %d %s:%u probe %d hop %d \"%s\"\n", e.kind, e.address.toString().c_str(),
                e.port, e.probeIndex, e.hopIndex, timed ? "(time)" : e.text.c_str());
    if (!e.reason.empty()) std::printf("reason %d %d \"%s\"\n", e.icmpType, e.icmpCode, e.reason.c_str());
}

// The effective capabilities of this process, as the kernel shows them.
std::string effectiveCapabilities() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
    return "unknown";
}

// The processes this one started (from any of its threads): the helper.
std::vector<std::string> children() {
    std::vector<std::string> pids;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return pids;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + task->d_name + "/children");
        std::string pid;
        while (in >> pid) pids.push_back(pid);
    }
    ::closedir(tasks);
    return pids;
}

// Capabilities belong to threads: every thread of the helper is looked at.
void printHelperCapabilities() {
    const auto helpers = children();
    if (helpers.empty()) std::printf("helper gone\n");
    std::set<std::string> seen;
    for (const auto& pid : helpers) {
        DIR* tasks = ::opendir(("/proc/" + pid + "/task").c_str());
        if (tasks == nullptr) continue;
        while (const dirent* task = ::readdir(tasks)) {
            if (task->d_name[0] == '.') continue;
            std::ifstream status("/proc/" + pid + "/task/" + task->d_name + "/status");
            std::string line, prm = "?", eff = "?", amb = "?";
            while (std::getline(status, line)) {
                for (auto [key, value] : {std::pair{"CapPrm:", &prm}, {"CapEff:", &eff}, {"CapAmb:", &amb}})
                    if (line.rfind(key, 0) == 0) *value = line.substr(line.find_first_not_of(" \t", 7));
            }
            const std::string text = "helper CapPrm " + prm + " CapEff " + eff + " CapAmb " + amb;
            if (seen.insert(text).second) std::printf("%s\n", text.c_str());
        }
        ::closedir(tasks);
    }
}

// From "2: c0@if7: <...> ... promiscuity 0 ..." lines of ip -d -o link.
void printPromiscuity() {
    FILE* ip = ::popen("ip -d -o link show 2>&1", "r");
    if (ip == nullptr) return;
    char buffer[8192];
    while (std::fgets(buffer, sizeof buffer, ip) != nullptr) {
        std::istringstream words(buffer);
        std::string index, name, word;
        words >> index >> name;
        name = name.substr(0, name.find_first_of("@:"));
        while (words >> word)
            if (word == "promiscuity" && words >> word) std::printf("promiscuity %s %s\n", name.c_str(), word.c_str());
    }
    ::pclose(ip);
}

// Port tests at once through one session's helper, each drained as a window drains.
int runThroughOneSession(const std::vector<std::string>& args) {
    // All on one helper, in flight together.
    ProbeHelperSession session(args[2], ProbeHelperSession::kQuietEnd, args.size());
    struct Test {
        explicit Test(TraceRequest r) : request(std::move(r)), output(queue) {}
        TraceRequest request;
        quarn::Queue<GUITraceEvent> queue;
        GUITraceOutput output;
        std::unique_ptr<TCPTraceThread> thread;
        std::vector<GUITraceEvent> events;
    };
    std::vector<std::unique_ptr<Test>> tests;
    for (std::size_t i = 3; i + 1 < args.size(); i += 2)
        tests.push_back(std::make_unique<Test>(portTestRequest(args[i], static_cast<std::uint32_t>(std::stoul(args[i + 1])))));
    for (auto& t : tests) {
        t->thread = std::make_unique<TCPTraceThread>(t->request, t->output, session.makeRunner());
        t->thread->start();
    }
    constexpr int kStepMs = 25;
    std::set<int> helpers;
    for (int step = 0; step < 60000 / kStepMs; ++step) {
        for (const int pid : session.helperPids()) helpers.insert(pid);
        bool running = false;
        for (auto& t : tests) {
            running = running || t->thread->isRunning();
            while (!t->queue.empty()) t->events.push_back(t->queue.pop());
        }
        if (!running) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
    }
    std::printf("helpers %zu\n", helpers.size());
    for (std::size_t i = 0; i < tests.size(); ++i) {
        Test& t = *tests[i];
        if (t.thread->isRunning()) {
            std::printf("failure \"the run did not end\"\n");
            std::fflush(stdout);
            std::_Exit(1);
        }
        while (!t.queue.empty()) t.events.push_back(t.queue.pop());
        std::printf("run %zu\n", i);
        for (const GUITraceEvent& e : t.events) printEvent(e);
        std::printf("failure \"%s\"\n", t.thread->failureText().c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (args.size() >= 5 && args[1] == "session") return runThroughOneSession(args);
    bool stopAtTimeout = false, watch = false, fast = false;
    std::string source;
    for (bool option = true; option && args.size() > 4;) {
        const std::string& last = args.back();
        option = last == "stop-at-timeout" || last == "watch" || last == "fast" || last.rfind("source=", 0) == 0;
        if (last == "stop-at-timeout") stopAtTimeout = true;
        if (last == "watch") watch = true;
        if (last == "fast") fast = true;
        if (last.rfind("source=", 0) == 0) source = last.substr(7);
        if (option) args.pop_back();
    }
    if (args.size() != 4 && args.size() != 6) {
        std::fprintf(stderr, "usage: %s in-process|HELPER HOST PORT [HOPS PROBES] [stop-at-timeout] [watch]\n", argv[0]);
        return 2;
    }
    const std::string mode = args[1];
    TraceRequest request = portTestRequest(args[2], static_cast<std::uint32_t>(std::stoul(args[3])));
    if (args.size() == 6) {
        request.firstTtl = 1;
        request.lastPort = 0;
        request.hopCount = static_cast<std::uint32_t>(std::stoul(args[4]));
        request.probesPerHop = static_cast<std::uint32_t>(std::stoul(args[5]));
    }
    request.fastTrace = fast;
    in_addr literal{};
    (::inet_pton(AF_INET, source.c_str(), &literal) == 1 ? request.sourceAddress : request.interfaceName) = source;
    setUserNotifier([](const std::string& text) { std::printf("notice \"%s\"\n", text.c_str()); });
    std::printf("capabilities %s\n", effectiveCapabilities().c_str());

    quarn::Queue<GUITraceEvent> queue;
    GUITraceOutput output(queue);
    std::unique_ptr<TraceRunner> runner;
    if (mode != "in-process") runner = std::make_unique<ProbeHelperRunner>(mode);
    TCPTraceThread thread(request, output, std::move(runner));
    thread.start();
    // Drained as a window drains; bounded by the longest run these tests make (a
    // minute), after which the run is stopped as the Stop button would.
    constexpr int kStepMs = 25;
    for (int step = 0; thread.isRunning() && step < 60000 / kStepMs; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
        while (!queue.empty()) {
            const GUITraceEvent e = queue.pop();
            if (e.kind == EventKind::UserMessage) {
                notifyUser(e.text);
                output.acknowledge();
                continue;
            }
            printEvent(e);
            if (stopAtTimeout && e.kind == EventKind::ProbeTimedOut) output.requestStop();
            const bool probeResult = e.kind == EventKind::ProbeTimedOut || e.kind == EventKind::HopReply ||
                                     e.kind == EventKind::PortOpen || e.kind == EventKind::PortClosed;
            if (watch && probeResult) {
                watch = false;
                printHelperCapabilities();
                printPromiscuity();
            }
        }
    }
    output.requestStop();
    for (int step = 0; thread.isRunning(); ++step) {
        if (step == 20000 / kStepMs) {
            std::printf("failure \"the run did not stop\"\n");
            std::fflush(stdout);
            std::_Exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
    }
    while (!queue.empty()) {
        const GUITraceEvent e = queue.pop();
        if (e.kind == EventKind::UserMessage) notifyUser(e.text);
        else printEvent(e);
    }
    std::printf("failure \"%s\"\n", thread.failureText().c_str());
    return 0;
}
