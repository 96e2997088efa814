// Runs the real engine inside a lab namespace and prints what it did, one line
// per fact, for the lab tests to check (they start it with `ip netns exec`).
//
//   lab_probe_tool trace HOST PORT HOPS PROBES FIRST_TTL [--no-capabilities|--fast|--watch-zero]
//       (--watch-zero: a second capture on c0 counts the frames sent to the
//       all-zero hardware address during the run: "zero-frames<TAB>N")
//       one run through TCPTraceThread and WinpcapPacketInterface; prints every
//       event the window would get ("event<TAB>kind<TAB>address<TAB>rtt<TAB>probe<TAB>hop<TAB>text")
//       with a message's reason after it ("reason<TAB>icmp type<TAB>icmp code<TAB>text"),
//       and every notifier text ("notify<TAB>text")
//   lab_probe_tool open HOST         opens the packet interface; prints its choices, the ARP
//                                    requests seen on the adapter meanwhile ("arp-request<TAB>target")
//                                    and what was open when its capture-opened hook ran ("hook-...")
//                                    (for IPv6: the neighbour solicitations, "nd-request<TAB>target<TAB>mac")
//   lab_probe_tool loopback [6]      port tests of an open and a closed port on 127.0.0.1 (on ::1)
//   lab_probe_tool resolve HOST [4|6|prefer6]   the address, or the resolver's error text
//   lab_probe_tool soak RUNS SEED    runs started and stopped at random moments; prints the
//                                    process's resources before and after
#include <linux/capability.h>
#include <malloc.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/InetAddress.h"
#include "net/SocketException.h"
#include "packet/InterfaceEnumerator.h"
#include "packet/PacketException.h"
#include "packet/RouteInfo.h"
#include "packet/WinpcapPacketInterface.h"
#include "tests/support/LabEngineRun.h"
#include "trace/Notifier.h"

namespace {

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

std::string dotted(std::uint32_t address) { return net::InetAddress(address, 0).toString(); }

std::string macText(const packet::MacAddress& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

void printEvents(const std::vector<GUITraceEvent>& events) {
    for (const GUITraceEvent& e : events) {
        std::printf("event\t%d\t%s\t%d\t%d\t%d\t%s\n", e.kind, e.address.toString().c_str(), e.rttMs, e.probeIndex,
                    e.hopIndex, escape(e.text).c_str());
        if (!e.reason.empty())
            std::printf("reason\t%d\t%d\t%s\n", e.icmpType, e.icmpCode, escape(e.reason).c_str());
    }
}

// Clears every capability from the effective set, as if the program ran
// without the capture capability.
bool dropCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2];
    if (syscall(SYS_capget, &header, data) != 0) return false;
    data[0].effective = data[1].effective = 0;
    return syscall(SYS_capset, &header, data) == 0;
}

int runOne(const TraceRequest& request) {
    labsupport::EngineRun run(request);
    if (!run.thread.start()) {
        std::printf("error\tthread did not start\n");
        return 1;
    }
    const bool ended = run.waitForEnd(120000);
    printEvents(run.takeEvents());
    std::printf("%s\n", ended ? "ended" : "hung");
    return ended ? 0 : 1;
}

int trace(int argc, char** argv) {
    if (argc < 7) return 2;
    if (argc > 7 && std::strcmp(argv[7], "--no-capabilities") == 0 && !dropCapabilities()) {
        std::printf("error\tcannot drop capabilities\n");
        return 1;
    }
    setUserNotifier([](const std::string& text) { std::printf("notify\t%s\n", escape(text).c_str()); });
    TraceRequest request = labsupport::traceRequest(
        argv[2], static_cast<std::uint32_t>(std::atoi(argv[3])), static_cast<std::uint32_t>(std::atoi(argv[4])),
        static_cast<std::uint32_t>(std::atoi(argv[5])), static_cast<std::uint32_t>(std::atoi(argv[6])));
    request.fastTrace = argc > 7 && std::strcmp(argv[7], "--fast") == 0;
    if (argc > 7 && std::strcmp(argv[7], "--watch-zero") == 0) {
        labsupport::AdapterCapture watcher("c0", "ether dst 00:00:00:00:00:00");
        if (!watcher.ok()) {
            std::printf("error\t%s\n", watcher.error().c_str());
            return 1;
        }
        const int rc = runOne(request);
        int frames = 0;
        while (watcher.next()) ++frames;
        std::printf("zero-frames\t%d\n", frames);
        return rc;
    }
    return runOne(request);
}

// The ARP requests this station sent that a second capture on the adapter saw,
// read from what its ring already holds.
void printArpRequests(labsupport::AdapterCapture& capture, const packet::MacAddress& ownMac) {
    while (const auto frame = capture.next()) {
        if (frame->length < 42 || frame->bytes[21] != 1) continue;  // requests only
        if (std::memcmp(frame->bytes + 22, ownMac.data(), 6) != 0) continue;
        std::uint32_t target;
        std::memcpy(&target, frame->bytes + 38, 4);
        std::printf("arp-request\t%s\n", dotted(ntohl(target)).c_str());
    }
}

// The neighbour solicitations this station sent: their target and the
// multicast hardware address they went to.
void printNeighborSolicitations(labsupport::AdapterCapture& capture, const packet::MacAddress& ownMac) {
    constexpr std::size_t kTarget = 14 + 40 + 8;
    while (const auto frame = capture.next()) {
        if (frame->length < kTarget + 16 || frame->bytes[14 + 40] != 135) continue;
        if (std::memcmp(frame->bytes + 6, ownMac.data(), 6) != 0) continue;
        net::Ipv6Bytes target;
        std::memcpy(target.data(), frame->bytes + kTarget, target.size());
        packet::MacAddress to;
        std::memcpy(to.data(), frame->bytes, to.size());
        std::printf("nd-request\t%s\t%s\n", net::InetAddress(target, 0).toString().c_str(), macText(to).c_str());
    }
}

int open(int argc, char** argv) {
    if (argc < 3) return 2;
    try {
        const net::InetAddress destination(argv[2], 80);
        std::unique_ptr<labsupport::AdapterCapture> watcher;
        {
            net::InetAddress local, nextHop;
            try {
                const packet::RouteAnswer route = packet::getRouteInfo(destination, {}, &local, &nextHop);
                packet::InterfaceEnumerator adapters;
                adapters.refresh();
                char device[IF_NAMESIZE] = {};
                const std::string name = !destination.isIpv6() ? adapters.findAdapterOwning(local.getAddress())
                                         : route.outputInterface > 0 && !route.local &&
                                                   ::if_indextoname(static_cast<unsigned>(route.outputInterface), device)
                                             ? std::string(device)
                                             : std::string();
                if (!name.empty())
                    watcher = std::make_unique<labsupport::AdapterCapture>(
                        name, destination.isIpv6() ? "icmp6 and ip6[40] == 135" : "arp");
            } catch (const std::exception&) {
                // open() below reports the same failure.
            }
        }
        WinpcapPacketInterface iface;
        // What is open, and what ARP has learned, when the hook runs (where
        // tolvane-probe drops its capabilities).
        iface.setOnCaptureOpened([&iface] {
            std::printf("hook-capture-open\t%d\n", iface.isOpen() ? 1 : 0);
            std::printf("hook-loopback-socket\t%d\n", iface.sendsThroughLoopbackSocket() ? 1 : 0);
            std::printf("hook-next-hop-mac\t%s\n", macText(iface.nextHopMacAddress()).c_str());
        });
        iface.open(destination);
        std::printf("adapter\t%s\n", iface.adapterName().c_str());
        std::printf("local\t%s\n", iface.localAddress().toString().c_str());
        std::printf("next-hop\t%s\n", iface.nextHopAddress().toString().c_str());
        std::printf("own-mac\t%s\n", macText(iface.ownMacAddress()).c_str());
        std::printf("next-hop-mac\t%s\n", macText(iface.nextHopMacAddress()).c_str());
        std::printf("opened\t%d\n", iface.isOpen() ? 1 : 0);
        if (watcher && watcher->ok()) {
            if (destination.isIpv6()) printNeighborSolicitations(*watcher, iface.ownMacAddress());
            else printArpRequests(*watcher, iface.ownMacAddress());
        }
    } catch (const packet::PacketException& e) {
        std::printf("error\t%s\n", e.what());
    } catch (const net::SocketException& e) {
        std::printf("error\t%s\n", e.what());
    }
    return 0;
}

int resolve(int argc, char** argv) {
    if (argc < 3) return 2;
    try {
        const std::string choice = argc > 3 ? argv[3] : "";
        const net::FamilyChoice family = choice == "4"         ? net::FamilyChoice::OnlyIpv4
                                         : choice == "6"       ? net::FamilyChoice::OnlyIpv6
                                         : choice == "prefer6" ? net::FamilyChoice::PreferIpv6
                                                               : net::FamilyChoice::PreferIpv4;
        std::printf("address\t%s\n", net::InetAddress(argv[2], 80, family).toString().c_str());
    } catch (const net::SocketException& e) {
        std::printf("error\t%s\n", e.what());
    }
    return 0;
}

// The same on ::1, with sockets of the IPv6 family.
int loopback6() {
    const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int closed = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof a;
    if (listener < 0 || closed < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 1;
    const unsigned openPort = ntohs(a.sin6_port);
    a.sin6_port = 0;
    length = sizeof a;
    if (::bind(closed, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(closed, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 1;
    const unsigned closedPort = ntohs(a.sin6_port);
    std::printf("ports\t%u\t%u\n", openPort, closedPort);
    int rc = runOne(portTestRequest("[::1]", openPort));
    rc |= runOne(portTestRequest("::1", closedPort));
    ::close(listener);
    ::close(closed);
    return rc;
}

// One listening and one closed port on 127.0.0.1, then a port test of each.
int loopback() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int closed = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (listener < 0 || closed < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 1;
    const unsigned openPort = ntohs(a.sin_port);
    a.sin_port = 0;
    length = sizeof a;
    // A bound socket that never listens holds a port nobody answers: the kernel resets.
    if (::bind(closed, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(closed, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 1;
    const unsigned closedPort = ntohs(a.sin_port);
    std::printf("ports\t%u\t%u\n", openPort, closedPort);
    int rc = runOne(portTestRequest("localhost", openPort));
    rc |= runOne(portTestRequest("127.0.0.1", closedPort));
    ::close(listener);
    ::close(closed);
    return rc;
}

std::size_t countEntries(const char* dir) {
    std::size_t n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

std::size_t packetSockets() {
    std::ifstream in("/proc/net/packet");
    std::string line;
    std::size_t n = 0;
    std::getline(in, line);  // header
    while (std::getline(in, line)) ++n;
    return n;
}

long residentKiB() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return -1;  // the sanitizer's allocator keeps its own books; its leak check runs at exit
#else
    return static_cast<long>(mallinfo2().uordblks);
#endif
}

// Tasks of a detached worker may linger a moment after isRunning turned false.
std::size_t settledTasks(std::size_t expected) {
    std::size_t n = countEntries("/proc/self/task");
    for (int i = 0; i < 200 && n > expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        n = countEntries("/proc/self/task");
    }
    return n;
}

void printResources(const char* when, std::size_t tasksWhenIdle) {
    std::printf("%s\tfds=%zu\ttasks=%zu\tpacket-sockets=%zu\theap=%ld\trss-kib=%ld\n", when,
                countEntries("/proc/self/fd"), settledTasks(tasksWhenIdle), packetSockets(), heapInUse(), residentKiB());
}

int soak(int argc, char** argv) {
    if (argc < 4) return 2;
    const int runs = std::atoi(argv[2]);
    std::mt19937 random(static_cast<unsigned>(std::atoi(argv[3])));
    setUserNotifier([](const std::string&) {});
    const std::vector<TraceRequest> requests = {
        portTestRequest("198.18.4.100", 80), portTestRequest("198.18.4.100", 81),
        portTestRequest("198.18.4.100", 82), portTestRequest("198.18.4.100", 83),
        portTestRequest("neighbour", 80),     labsupport::traceRequest("server", 80, 30, 3, 1),
        portTestRequest("no-such-host", 80)};
    const int warmUp = runs / 10;
    // A sanitizer may run a thread of its own; anything beyond this count is a worker.
    const std::size_t tasksWhenIdle = countEntries("/proc/self/task");
    std::size_t events = 0;
    int hung = 0;
    for (int i = 0; i < runs; ++i) {
        if (i == warmUp) printResources("before", tasksWhenIdle);
        auto* run = new labsupport::EngineRun(requests[random() % requests.size()]);
        run->thread.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 120));
        run->output.requestStop();
        if (!run->waitForEnd(10000)) {
            ++hung;
            continue;  // leave it whole: freeing what a running thread uses would be the fault itself
        }
        events += run->takeEvents().size();
        delete run;
    }
    printResources("after", tasksWhenIdle);
    std::printf("idle\ttasks=%zu\n", tasksWhenIdle);
    std::printf("runs\t%d\thung\t%d\tevents\t%zu\n", runs, hung, events);
    return hung == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) return 2;
    const std::string command = argv[1];
    if (command == "trace") return trace(argc, argv);
    if (command == "open") return open(argc, argv);
    if (command == "resolve") return resolve(argc, argv);
    if (command == "loopback") return argc > 2 && std::strcmp(argv[2], "6") == 0 ? loopback6() : loopback();
    if (command == "soak") return soak(argc, argv);
    return 2;
}
