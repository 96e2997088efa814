#include "trace/RunSession.h"

#include <vector>

#include "trace/GUITraceOutput.h"
#include "trace/TCPTraceThread.h"

namespace {

// Sessions whose worker was still running when their owner let go of them.
// Touched only on the owners' thread, like the sessions themselves.
std::vector<std::unique_ptr<RunSession>>& retiredSessions() {
    static auto* sessions = new std::vector<std::unique_ptr<RunSession>>;  // outlives exit: a worker may still run
    return *sessions;
}

}  // namespace

RunSession::RunSession(const TraceRequest& request, std::unique_ptr<TraceRunner> runner)
    : queue_(std::make_unique<EventQueue>()), activity_(std::make_shared<thread::WakeDescriptor>()) {
    auto sink = std::make_unique<GUITraceOutput>(*queue_);
    sink->setActivityWake(activity_);
    sink->setNumericHops(request.numericHops);
    thread_ = std::make_unique<TCPTraceThread>(request, *sink, std::move(runner));
    thread_->setEndedWake(activity_);
    sink_ = std::move(sink);
}

RunSession::RunSession(std::unique_ptr<EventQueue> queue, std::unique_ptr<ITraceOutput> sink,
                       std::unique_ptr<thread::Thread> thread)
    : queue_(std::move(queue)),
      sink_(std::move(sink)),
      thread_(std::move(thread)),
      activity_(std::make_shared<thread::WakeDescriptor>()) {
    if (auto* queueing = dynamic_cast<GUITraceOutput*>(sink_.get())) queueing->setActivityWake(activity_);
    if (thread_) thread_->setEndedWake(activity_);
}

RunSession::~RunSession() {
    thread_.reset();
    sink_.reset();
    queue_.reset();
}

void RunSession::setQueue(std::unique_ptr<EventQueue> queue) {
    if (isRunning()) return;
    queue_ = std::move(queue);
}

bool RunSession::start() {
    if (!thread_ || thread_->isRunning()) return false;
    if (sink_) sink_->reset();
    started_ = true;
    return thread_->start();
}

void RunSession::requestStop() {
    if (sink_) sink_->requestStop();
}

bool RunSession::hasEnded() const { return started_ && thread_ && !thread_->isRunning(); }

bool RunSession::isRunning() const { return thread_ && thread_->isRunning(); }

bool RunSession::isStopRequested() const { return sink_ && sink_->isStopRequested(); }

void RunSession::acknowledge() {
    if (auto* queueing = dynamic_cast<GUITraceOutput*>(sink_.get())) queueing->acknowledge();
}

bool RunSession::isAwaitingAcknowledgement() const {
    const auto* queueing = dynamic_cast<const GUITraceOutput*>(sink_.get());
    return queueing && queueing->isAwaitingAcknowledgement();
}

void RunSession::waitForActivity(std::uint32_t timeoutMs, int extraFd) {
    if (!activity_) return;
    thread::waitReadable({activity_->fd(), extraFd}, timeoutMs);
    // Cleared after the wait, before the caller reads hasEnded() and drains:
    // whatever happens from here on signals again.
    activity_->clear();
}

std::size_t RunSession::drain(const std::function<void(const GUITraceEvent&)>& onEvent) {
    if (!queue_) return 0;
    // The activity descriptor is left as it is: a drain after the owner read
    // hasEnded() must not swallow the end's signal (the waits clear it).
    std::size_t n = 0;
    // One consumer per queue: between empty() and pop() nobody else takes the event.
    for (; !queue_->empty(); ++n) onEvent(queue_->pop());
    return n;
}

void RunSession::discard() {
    if (!queue_) return;
    while (!queue_->empty()) queue_->pop();
}

std::string RunSession::failureText() const {
    const auto* worker = dynamic_cast<const TCPTraceThread*>(thread_.get());
    if (!worker || isRunning()) return {};
    return worker->failureText();
}

void RunSession::retire(std::unique_ptr<RunSession> session) {
    collectRetired();
    if (!session) return;
    session->requestStop();
    if (!session->isRunning()) return;  // freed here, on leaving
    retiredSessions().push_back(std::move(session));
}

int RunSession::collectRetired() {
    auto& sessions = retiredSessions();
    std::erase_if(sessions, [](const std::unique_ptr<RunSession>& s) { return !s->isRunning(); });
    return static_cast<int>(sessions.size());
}

int RunSession::retiredCount() { return static_cast<int>(retiredSessions().size()); }
