#include "trace/ServerTestSession.h"

#include <exception>

namespace {

std::vector<std::unique_ptr<ServerTestSession>>& retiredSessions() {
    static auto* sessions = new std::vector<std::unique_ptr<ServerTestSession>>;  // outlives exit: a worker may still run
    return *sessions;
}

}  // namespace

class ServerTestSession::Sinks : public ServerTestSinks {
public:
    explicit Sinks(ServerTestSession& session) : session_(session) {}
    ITraceOutput& server(std::size_t index) override { return *session_.servers_.at(index)->sink; }
    void serverEnded(std::size_t index, const std::string& failure) override {
        Server& s = *session_.servers_.at(index);
        if (s.ended.load()) return;
        s.failure = failure;
        s.ended.store(true, std::memory_order_release);
        session_.activity_->signal();
    }
    bool isStopRequested() override { return stop_.load(); }
    int stopDescriptor() override { return stopWake_.fd(); }
    void requestStop() {
        stop_.store(true);
        stopWake_.signal();
    }

private:
    ServerTestSession& session_;
    std::atomic<bool> stop_{false};
    thread::WakeDescriptor stopWake_;
};

class ServerTestSession::Worker : public thread::Thread {
public:
    explicit Worker(ServerTestSession& session) : session_(session) {}

protected:
    void run() override {
        ServerTestSession& s = session_;
        try {
            if (s.runner_) s.runner_(s.requests_, *s.sinks_, s.atOnce_);
            else runServerTests(s.requests_, *s.sinks_, s.atOnce_);
        } catch (const std::exception& e) {
            // Whatever is left under way ends with the reason.
            for (std::size_t i = 0; i < s.servers_.size(); ++i) s.sinks_->serverEnded(i, e.what());
        } catch (...) {
            for (std::size_t i = 0; i < s.servers_.size(); ++i) s.sinks_->serverEnded(i, thread::kUnknownFailure);
        }
        for (std::size_t i = 0; i < s.servers_.size(); ++i) s.sinks_->serverEnded(i, {});
    }

private:
    ServerTestSession& session_;
};

ServerTestSession::ServerTestSession(std::vector<TraceRequest> requests, std::size_t atOnce, Runner runner)
    : requests_(std::move(requests)),
      atOnce_(atOnce),
      runner_(std::move(runner)),
      activity_(std::make_shared<thread::WakeDescriptor>()) {
    for (const TraceRequest& r : requests_) {
        auto s = std::make_unique<Server>();
        s->queue = std::make_unique<quarn::Queue<GUITraceEvent>>();
        s->sink = std::make_unique<GUITraceOutput>(*s->queue);
        s->sink->setActivityWake(activity_);
        s->sink->setNumericHops(r.numericHops);
        servers_.push_back(std::move(s));
    }
    sinks_ = std::make_unique<Sinks>(*this);
    worker_ = std::make_unique<Worker>(*this);
    worker_->setEndedWake(activity_);
}

ServerTestSession::~ServerTestSession() { worker_.reset(); }

bool ServerTestSession::start() {
    if (started_) return false;
    started_ = true;
    return worker_->start();
}

void ServerTestSession::requestStop() {
    sinks_->requestStop();
    // Releases a walk waiting for a message to be read.
    for (const auto& s : servers_) s->sink->requestStop();
}

bool ServerTestSession::isStopRequested() const { return sinks_->isStopRequested(); }
bool ServerTestSession::isRunning() const { return worker_->isRunning(); }
bool ServerTestSession::hasEnded() const { return started_ && !worker_->isRunning(); }

bool ServerTestSession::serverEnded(std::size_t i) const {
    return servers_.at(i)->ended.load(std::memory_order_acquire);
}

std::string ServerTestSession::serverFailure(std::size_t i) const {
    return serverEnded(i) ? servers_.at(i)->failure : std::string();
}

void ServerTestSession::acknowledge(std::size_t i) { servers_.at(i)->sink->acknowledge(); }

void ServerTestSession::waitForActivity(std::uint32_t timeoutMs, int extraFd) {
    thread::waitReadable({activity_->fd(), extraFd}, timeoutMs);
    activity_->clear();  // as RunSession's: before the caller reads the ends and drains
}

std::size_t ServerTestSession::drain(const std::function<void(std::size_t, const GUITraceEvent&)>& onEvent) {
    std::size_t n = 0;  // the activity descriptor is the waits' to clear, as RunSession's
    for (std::size_t i = 0; i < servers_.size(); ++i)
        for (auto& queue = *servers_[i]->queue; !queue.empty(); ++n) onEvent(i, queue.pop());
    return n;
}

void ServerTestSession::retire(std::unique_ptr<ServerTestSession> session) {
    collectRetired();
    if (!session) return;
    session->requestStop();
    if (!session->isRunning()) return;  // freed here, on leaving
    retiredSessions().push_back(std::move(session));
}

int ServerTestSession::collectRetired() {
    auto& sessions = retiredSessions();
    std::erase_if(sessions, [](const std::unique_ptr<ServerTestSession>& s) { return !s->isRunning(); });
    return static_cast<int>(sessions.size());
}

int ServerTestSession::retiredCount() { return static_cast<int>(retiredSessions().size()); }
