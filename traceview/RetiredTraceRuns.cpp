#include "traceview/RetiredTraceRuns.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "trace/RunSession.h"
#include "trace/ServerTestSession.h"

namespace {
RetiredTraceRuns* g_instance = nullptr;
constexpr int kPollMs = 25;        // a stopped worker returns within a probe's next read
constexpr int kExitWaitMs = 2000;  // the most an exit waits for stopping workers
}  // namespace

RetiredTraceRuns::RetiredTraceRuns() : QObject(QCoreApplication::instance()) {
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
}

RetiredTraceRuns::~RetiredTraceRuns() {
    // Only at exit, when no window is left to keep responsive: every worker was
    // told to stop, and a stop releases any wait of theirs.
    for (int waited = 0; Poll() > 0 && waited < kExitWaitMs; waited += kPollMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    if (g_instance == this) g_instance = nullptr;
}

RetiredTraceRuns* RetiredTraceRuns::Instance() {
    if (!g_instance) g_instance = new RetiredTraceRuns;
    return g_instance;
}

void RetiredTraceRuns::Keep(std::unique_ptr<RunSession> run) {
    RunSession::retire(std::move(run));
    if (RunSession::retiredCount() == 0) return;
    RetiredTraceRuns* keeper = Instance();
    if (!keeper->m_poll.isActive()) keeper->m_poll.start();
}

void RetiredTraceRuns::Keep(std::unique_ptr<ServerTestSession> run) {
    ServerTestSession::retire(std::move(run));
    if (ServerTestSession::retiredCount() == 0) return;
    RetiredTraceRuns* keeper = Instance();
    if (!keeper->m_poll.isActive()) keeper->m_poll.start();
}

int RetiredTraceRuns::Count() { return RunSession::retiredCount() + ServerTestSession::retiredCount(); }

int RetiredTraceRuns::Collect() {
    return g_instance ? g_instance->Poll() : RunSession::collectRetired() + ServerTestSession::collectRetired();
}

int RetiredTraceRuns::Poll() {
    const int left = RunSession::collectRetired() + ServerTestSession::collectRetired();
    if (left == 0) m_poll.stop();
    return left;
}
