// A front end in miniature for the lab tests: runs one port test or trace route
// through TCPTraceThread and GUITraceOutput, exactly as the windows do, either in
// this process or through tolvane-probe, and prints every event that reached the
// queue, one per line. Round-trip times vary from run to run and are left out.
//
//   probe_lab_client in-process|HELPER_PATH HOST PORT [HOPS PROBES [stop-at-timeout]]
//
// stop-at-timeout asks for a stop, as the Stop button does, once the first
// timed-out probe has been drained.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "trace/GUITraceOutput.h"
#include "trace/Notifier.h"
#include "trace/ProbeHelperClient.h"
#include "trace/TCPTraceThread.h"

namespace {

void printEvent(const GUITraceEvent& e) {
    const bool timed = e.kind == EventKind::HopReply || e.kind == EventKind::PortOpen || e.kind == EventKind::PortClosed;
    std::printf("event %d %s:%u probe %d hop %d \"%s\"\n", e.kind, net::InetAddress(e.address, e.port).toString().c_str(),
                e.port, e.probeIndex, e.hopIndex, timed ? "(time)" : e.text.c_str());
}

// The effective capabilities of this process, as the kernel shows them.
std::string effectiveCapabilities() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    const bool stopAtTimeout = argc == 7 && std::string(argv[6]) == "stop-at-timeout";
    if (argc != 4 && argc != 6 && !stopAtTimeout) {
        std::fprintf(stderr, "usage: %s in-process|HELPER HOST PORT [HOPS PROBES [stop-at-timeout]]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    TraceRequest request = portTestRequest(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])));
    if (argc >= 6) {
        request.firstTtl = 1;
        request.lastPort = 0;
        request.hopCount = static_cast<std::uint32_t>(std::stoul(argv[4]));
        request.probesPerHop = static_cast<std::uint32_t>(std::stoul(argv[5]));
    }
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
