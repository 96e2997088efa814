#include "traceview/RetiredTraceRuns.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "trace/RunSession.h"
#include "trace/ServerTestSession.h"

namespace {
RetiredTraceRuns* g_instance = nullptr;
constexpr int kExitStepMs = 25;    // a stopped worker returns within a probe's next read
constexpr int kExitWaitMs = 2000;  // the most an exit waits for stopping workers
}  // namespace

RetiredTraceRuns::RetiredTraceRuns() : QObject(QCoreApplication::instance()) {}

RetiredTraceRuns::~RetiredTraceRuns() {
    // Only at exit, when no window is left to keep responsive: every worker was
    // told to stop, and a stop releases any wait of theirs.
    for (int waited = 0; Poll() > 0 && waited < kExitWaitMs; waited += kExitStepMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kExitStepMs));
    m_wakes.clear();
    if (g_instance == this) g_instance = nullptr;
}

RetiredTraceRuns* RetiredTraceRuns::Instance() {
    if (!g_instance) g_instance = new RetiredTraceRuns;
    return g_instance;
}

void RetiredTraceRuns::Listen(std::shared_ptr<thread::WakeDescriptor> activity) {
    if (!activity) return;
    auto wake = std::make_unique<SessionWake>([this] { Poll(); });
    wake->Watch(std::move(activity));
    m_wakes.push_back(std::move(wake));
}

void RetiredTraceRuns::Keep(std::unique_ptr<RunSession> run) {
    std::shared_ptr<thread::WakeDescriptor> activity = run ? run->activity() : nullptr;
    const bool running = run && run->isRunning();
    RunSession::retire(std::move(run));
    if (running && RunSession::retiredCount() > 0) Instance()->Listen(std::move(activity));
}

void RetiredTraceRuns::Keep(std::unique_ptr<ServerTestSession> run) {
    std::shared_ptr<thread::WakeDescriptor> activity = run ? run->activity() : nullptr;
    const bool running = run && run->isRunning();
    ServerTestSession::retire(std::move(run));
    if (running && ServerTestSession::retiredCount() > 0) Instance()->Listen(std::move(activity));
}

int RetiredTraceRuns::Count() { return RunSession::retiredCount() + ServerTestSession::retiredCount(); }

int RetiredTraceRuns::Collect() {
    return g_instance ? g_instance->Poll() : RunSession::collectRetired() + ServerTestSession::collectRetired();
}

int RetiredTraceRuns::Poll() {
    const int left = RunSession::collectRetired() + ServerTestSession::collectRetired();
    // A run freed meanwhile wakes nobody again; their wakes go together with
    // the last. Deferred: this may run inside one of them.
    if (left == 0 && !m_wakes.empty())
        QMetaObject::invokeMethod(this, [this] {
            if (Count() == 0) m_wakes.clear();
        }, Qt::QueuedConnection);
    return left;
}
