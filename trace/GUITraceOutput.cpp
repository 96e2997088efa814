#include "trace/GUITraceOutput.h"

#include <algorithm>
#include <memory>

#include "net/SocketException.h"
#include "net/TextHelpers.h"

namespace {
std::string msText(long ms) { return formatString(" %ld ms", ms); }
}  // namespace

void GUITraceOutput::push(std::int32_t kind, const net::InetAddress& address, std::int32_t rttMs, std::int32_t probeIndex,
                          std::string text, std::uint16_t port) {
    GUITraceEvent e;
    e.kind = kind;
    e.address = address;
    e.address.setPort(0);
    e.port = port;
    e.rttMs = rttMs;
    e.probeIndex = probeIndex;
    e.hopIndex = hopIndex_;
    e.text = std::move(text);
    if (kind == EventKind::HopReply || kind == EventKind::PortOpen || kind == EventKind::PortClosed) {
        e.rttUs = pendingRttUs_;
        pendingRttUs_ = -1;
        takeMarks(e);
    }
    takeFlow(e);
    queue_.push(std::move(e));
    if (activity_) activity_->signal();
}

void GUITraceOutput::traceStarted(const net::InetAddress& destination, std::uint8_t, std::uint32_t, std::uint32_t) {
    push(EventKind::TraceStarted, destination, 0, 0, msText(0), destination.getPort());
}

void GUITraceOutput::hopStarted(std::uint32_t) { push(EventKind::HopStarted, net::InetAddress(), 0, 0, msText(0)); }

void GUITraceOutput::hopReply(const net::InetAddress& router, std::uint32_t rttMs, std::uint32_t probeIndex) {
    push(EventKind::HopReply, router, static_cast<std::int32_t>(rttMs),
         static_cast<std::int32_t>(probeIndex), msText(static_cast<std::int32_t>(rttMs)));
}

void GUITraceOutput::hopMessage(const net::InetAddress& hop, std::string message) {
    hopProblem(hop, std::move(message), ProbeProblem{});
}

void GUITraceOutput::hopProblem(const net::InetAddress& sender, std::string message, const ProbeProblem& problem) {
    GUITraceEvent e;
    e.kind = EventKind::Message;
    e.address = sender;  // who said so; empty when nobody did
    e.address.setPort(0);
    e.hopIndex = hopIndex_;
    e.text = std::move(message);
    e.icmpType = problem.icmpType;
    e.icmpCode = problem.icmpCode;
    e.reason = problem.reason;
    takeMarks(e);
    takeFlow(e);
    queue_.push(std::move(e));
    if (activity_) activity_->signal();
}

void GUITraceOutput::probeTimedOut(std::uint32_t probeIndex) {
    push(EventKind::ProbeTimedOut, net::InetAddress(), 0, static_cast<std::int32_t>(probeIndex), "*");
}

void GUITraceOutput::destinationReply(const net::InetAddress& from, std::uint32_t probeIndex, std::uint32_t rttMs,
                                      bool portOpen) {
    push(portOpen ? EventKind::PortOpen : EventKind::PortClosed, from, static_cast<std::int32_t>(rttMs),
         static_cast<std::int32_t>(probeIndex), msText(static_cast<std::int32_t>(rttMs)));
}

void GUITraceOutput::hopFinished(const net::InetAddress& hop) {
    std::string text = "Request timed out.";
    if (!hop.isEmpty() && numericHops_) {
        text.clear();
    } else if (!hop.isEmpty()) {
        try {
            text = hop.lookupHostName();
        } catch (const net::SocketException&) {
            text.clear();
        }
    }
    push(EventKind::HopFinished, hop, 0, 0, std::move(text));
    ++hopIndex_;
}

void GUITraceOutput::traceFinished(const net::InetAddress& destination) {
    push(EventKind::TraceFinished, destination, 0, 0, destination.toString());
}

void GUITraceOutput::probeFlow(std::uint32_t ttl, std::uint16_t sourcePort, std::uint32_t flowLabel) {
    pendingFlow_.flowTtl = static_cast<std::int32_t>(std::min<std::uint32_t>(ttl, 0x7FFFFFFF));
    pendingFlow_.sourcePort = sourcePort;
    pendingFlow_.flowLabel = flowLabel;
}

void GUITraceOutput::takeFlow(GUITraceEvent& e) {
    e.flowTtl = pendingFlow_.flowTtl;
    e.sourcePort = pendingFlow_.sourcePort;
    e.flowLabel = pendingFlow_.flowLabel;
    pendingFlow_ = GUITraceEvent{};
}

void GUITraceOutput::probeRoundTrip(std::uint32_t, std::uint32_t rttUs) {
    pendingRttUs_ = static_cast<std::int32_t>(std::min<std::uint32_t>(rttUs, 0x7FFFFFFF));
}

// Before the trace's first hop: no row is the router's yet.
void GUITraceOutput::hopIcmpBudget(std::uint32_t ttl, const net::InetAddress& router, const IcmpBudget& budget) {
    GUITraceEvent e;
    e.kind = EventKind::IcmpBudget;
    e.address = router;
    e.address.setPort(0);
    e.probeIndex = static_cast<std::int32_t>(ttl);
    e.hopIndex = -1;
    e.budget = budget;
    queue_.push(std::move(e));
    if (activity_) activity_->signal();
}

void GUITraceOutput::probeMarks(std::uint32_t, std::uint32_t replyTtl, const std::string& changes) {
    pendingReplyTtl_ = static_cast<std::int32_t>(std::min<std::uint32_t>(replyTtl, 255));
    pendingChanges_ = changes;
}

void GUITraceOutput::takeMarks(GUITraceEvent& e) {
    e.replyTtl = pendingReplyTtl_;
    e.changes = std::move(pendingChanges_);
    pendingReplyTtl_ = -1;
    pendingChanges_.clear();
}

GUITraceOutput::~GUITraceOutput() { delete stopWake_.load(); }

int GUITraceOutput::stopDescriptor() {
    thread::WakeDescriptor* wake = stopWake_.load();
    if (!wake) {
        auto made = std::make_unique<thread::WakeDescriptor>();
        if (stopWake_.compare_exchange_strong(wake, made.get())) wake = made.release();
        // A stop requested before the descriptor existed signalled none: the
        // waiter must still find it readable.
        if (stopRequested_.load()) wake->signal();
    }
    return wake->fd();
}

void GUITraceOutput::requestStop() {
    stopRequested_.store(true);
    if (thread::WakeDescriptor* wake = stopWake_.load()) wake->signal();
    acknowledge();
}

void GUITraceOutput::acknowledge() {
    awaitingAck_.store(false);
    awaitingAck_.notify_all();
}

void GUITraceOutput::userMessage(const std::string& text) {
    awaitingAck_.store(true);
    push(EventKind::UserMessage, net::InetAddress(), 0, 0, text);
    while (awaitingAck_.load() && !isStopRequested()) awaitingAck_.wait(true);
    awaitingAck_.store(false);
}

void GUITraceOutput::reset() {
    pendingRttUs_ = -1;
    pendingReplyTtl_ = -1;
    pendingChanges_.clear();
    if (thread::WakeDescriptor* wake = stopWake_.load()) wake->clear();
    stopRequested_.store(false);
    awaitingAck_.store(false);
    hopIndex_ = 0;
}
