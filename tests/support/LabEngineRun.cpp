#include "tests/support/LabEngineRun.h"

#include <poll.h>

#include <chrono>
#include <thread>

namespace labsupport {

TraceRequest traceRequest(std::string host, std::uint32_t port, std::uint32_t hops, std::uint32_t probes,
                          std::uint32_t firstTtl) {
    TraceRequest r;
    r.host = std::move(host);
    r.hopCount = hops;
    r.timeoutMs = 1000;
    r.firstTtl = firstTtl;
    r.firstPort = port;
    r.lastPort = port;
    r.probesPerHop = probes;
    return r;
}

// No runner given: the thread runs the engine in this process with the real capture.
EngineRun::EngineRun(const TraceRequest& request) : thread(request, output) {}

bool EngineRun::waitForEnd(int limitMs) {
    for (int waited = 0; thread.isRunning(); waited += 5) {
        // A message for the user is read at once, as a person pressing OK would.
        if (output.isAwaitingAcknowledgement()) output.acknowledge();
        if (waited == limitMs / 2) output.requestStop();
        if (waited >= limitMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<GUITraceEvent> EngineRun::takeEvents() {
    std::vector<GUITraceEvent> events;
    while (!queue.empty()) {
        GUITraceEvent e = queue.pop();
        // A message for the user goes where the program's own notifier puts it.
        if (e.kind == EventKind::UserMessage) notifyUser(e.text);
        else events.push_back(std::move(e));
    }
    return events;
}

AdapterCapture::AdapterCapture(const std::string& adapter, const char* filter) {
    char error[PCAP_ERRBUF_SIZE] = {};
    handle_ = pcap_create(adapter.c_str(), error);
    if (!handle_) {
        error_ = error;
        return;
    }
    pcap_set_immediate_mode(handle_, 1);
    pcap_set_timeout(handle_, 1);
    pcap_set_snaplen(handle_, 128);
    bpf_program program;
    if (pcap_activate(handle_) < 0 || pcap_compile(handle_, &program, filter, 1, PCAP_NETMASK_UNKNOWN) != 0) {
        error_ = pcap_geterr(handle_);
        pcap_close(handle_);
        handle_ = nullptr;
        return;
    }
    const bool filtered = pcap_setfilter(handle_, &program) == 0;
    pcap_freecode(&program);
    // A blocking read never ends on a quiet link; next() waits with poll instead.
    if (!filtered || pcap_setnonblock(handle_, 1, error) != 0) {
        error_ = filtered ? error : pcap_geterr(handle_);
        pcap_close(handle_);
        handle_ = nullptr;
    }
}

AdapterCapture::~AdapterCapture() {
    if (handle_) pcap_close(handle_);
}

std::optional<AdapterCapture::Frame> AdapterCapture::next(int waitMs) {
    if (!handle_) return std::nullopt;
    pcap_pkthdr* header;
    const u_char* bytes;
    int rc = pcap_next_ex(handle_, &header, &bytes);
    if (rc == 0 && waitMs > 0) {
        pollfd p{pcap_get_selectable_fd(handle_), POLLIN, 0};
        if (poll(&p, 1, waitMs) > 0) rc = pcap_next_ex(handle_, &header, &bytes);
    }
    if (rc != 1) return std::nullopt;
    return Frame{bytes, header->caplen, header->ts.tv_sec * 1e3 + header->ts.tv_usec / 1e3};
}

}  // namespace labsupport
