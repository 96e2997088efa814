#include "traceview/RetiredTraceRuns.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "traceview/TraceOutput.h"

namespace {
RetiredTraceRuns* g_instance = nullptr;
constexpr int kPollMs = 25;           // as the views poll a stopping worker
constexpr int kExitWaitMs = 2000;     // the most an exit waits for stopping workers

bool workerEnded(const TraceRunResources& run) { return !run.thread || !run.thread->isRunning(); }
}  // namespace

RetiredTraceRuns::RetiredTraceRuns() : QObject(QCoreApplication::instance()) {
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
}

RetiredTraceRuns::~RetiredTraceRuns() {
    for (int waited = 0; Poll() > 0 && waited < kExitWaitMs; waited += kPollMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    // Whatever still runs keeps its objects: freeing them under a worker would be worse than the leak.
    for (auto& run : m_runs) (void)run.release();
    if (g_instance == this) g_instance = nullptr;
}

RetiredTraceRuns* RetiredTraceRuns::Instance() {
    if (!g_instance) g_instance = new RetiredTraceRuns;
    return g_instance;
}

void RetiredTraceRuns::Keep(std::unique_ptr<TraceRunResources> run) {
    if (!run) return;
    if (run->sink) run->sink->requestStop();
    if (workerEnded(*run)) return;  // deleted here, on leaving
    RetiredTraceRuns* keeper = Instance();
    keeper->m_runs.push_back(std::move(run));
    if (!keeper->m_poll.isActive()) keeper->m_poll.start();
}

int RetiredTraceRuns::Count() { return g_instance ? static_cast<int>(g_instance->m_runs.size()) : 0; }

int RetiredTraceRuns::Collect() { return g_instance ? g_instance->Poll() : 0; }

int RetiredTraceRuns::Poll() {
    std::erase_if(m_runs, [](const std::unique_ptr<TraceRunResources>& run) { return workerEnded(*run); });
    if (m_runs.empty()) m_poll.stop();
    return static_cast<int>(m_runs.size());
}
