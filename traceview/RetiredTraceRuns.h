// The window program's side of retired runs (RunSession::retire): it listens
// to each retired run's activity descriptor (SessionWake) and frees the runs
// whose workers have returned when one wakes it, so the window thread never
// waits for a worker and nothing polls. A window being destroyed hands its session here when the stopped
// worker has not yet returned (a reverse lookup on the worker can take seconds).
//
// At application exit the keeper waits a bounded time (2 s) for the rest; a
// worker that still runs after that keeps its objects for the life of the
// process (they are never freed under it).
#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "traceview/SessionWake.h"

class RunSession;
class ServerTestSession;

class RetiredTraceRuns : public QObject {
    Q_OBJECT
public:
    // Frees the session at once when its worker has ended, else once it has.
    static void Keep(std::unique_ptr<RunSession> run);
    // The same for the port tests of a walk with several servers at once.
    static void Keep(std::unique_ptr<ServerTestSession> run);
    // Runs still waiting for their worker.
    static int Count();
    // Frees every run whose worker has ended; returns how many still wait.
    static int Collect();

    ~RetiredTraceRuns() override;

private:
    RetiredTraceRuns();
    static RetiredTraceRuns* Instance();
    // Wakes on the run's end (or its last events).
    void Listen(std::shared_ptr<thread::WakeDescriptor> activity);
    int Poll();

    // One per run kept while its worker ran; all go once no run waits.
    std::vector<std::unique_ptr<SessionWake>> m_wakes;
};
