// The window program's side of retired runs (RunSession::retire): a timer that
// frees them as their workers return, so the window thread never waits for a
// worker. A window being destroyed hands its session here when the stopped
// worker has not yet returned (a reverse lookup on the worker can take seconds).
//
// At application exit the keeper waits a bounded time (2 s) for the rest; a
// worker that still runs after that keeps its objects for the life of the
// process (they are never freed under it).
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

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
    int Poll();

    QTimer m_poll;
};
