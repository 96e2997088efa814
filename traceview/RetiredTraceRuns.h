// Keeps what a trace runs on alive after its window is gone, until the worker
// no longer runs; then deletes it. A window being destroyed hands its queue,
// sink and thread here when the stopped worker has not yet returned (a reverse
// lookup on the worker can take seconds), so nothing a worker still uses is
// freed and the window thread never waits on it.
//
// At application exit the keeper waits a bounded time (2 s) for the rest; a
// worker that still runs after that keeps its objects for the life of the
// process (they are never freed under it).
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

struct TraceRunResources;

class RetiredTraceRuns : public QObject {
    Q_OBJECT
public:
    // Deletes run at once when its worker has ended, else once it has.
    static void Keep(std::unique_ptr<TraceRunResources> run);
    // Runs still waiting for their worker.
    static int Count();
    // Deletes every run whose worker has ended; returns how many still wait.
    static int Collect();

    ~RetiredTraceRuns() override;

private:
    RetiredTraceRuns();
    static RetiredTraceRuns* Instance();
    int Poll();

    std::vector<std::unique_ptr<TraceRunResources>> m_runs;
    QTimer m_poll;
};
