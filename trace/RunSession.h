// The life of one run, below every front end: the event queue, the sink bound
// to it and the worker thread reporting into it, owned together and freed
// together, never while the worker still runs. The owner lives on one thread
// (the window thread, the command line's main thread) and never waits for the
// worker: it starts, asks for a stop, drains, and looks at hasEnded() when the
// session's activity descriptor wakes it or on its own loop; a session it no
// longer wants goes to retire(), which frees it once its worker has returned.
//
//   auto session = std::make_unique<RunSession>(request, makeRunner());
//   session->start();
//   ... when session->activity() is readable (or on a loop of the owner's):
//                   const bool ended = session->hasEnded();   // read before the drain
//                   session->drain([&](const GUITraceEvent& e) { ...cells... });
//                   if (ended) ...finished, session->failureText() says why it ended early
//   ... a UserMessage event: show it, then session->acknowledge() (a stop releases it too)
//   RunSession::retire(std::move(session));                    // stop without waiting
//
// A session may also be made of parts (a sink and thread of the caller's, or
// neither: a window that only shows queued events). Its activity descriptor
// then hears a GUITraceOutput sink's events and the thread's end; events pushed
// into the queue by hand wake nobody.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/Queue.h"
#include "base/Thread.h"
#include "base/WakeDescriptor.h"
#include "trace/GUITraceEvent.h"
#include "trace/ITraceOutput.h"
#include "trace/TraceRequest.h"

class TraceRunner;

class RunSession {
public:
    using EventQueue = quarn::Queue<GUITraceEvent>;

    // A GUITraceOutput on a new queue and a TCPTraceThread with the runner
    // (null: the in-process runner with the real capture).
    RunSession(const TraceRequest& request, std::unique_ptr<TraceRunner> runner);
    // Parts: the sink must report into the queue, the thread into the sink;
    // any of them may be null.
    RunSession(std::unique_ptr<EventQueue> queue, std::unique_ptr<ITraceOutput> sink,
               std::unique_ptr<thread::Thread> thread);
    // Only for a session whose worker is not running (retire() otherwise).
    ~RunSession();
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    // Starts (or starts again) the worker with a clear stop flag. False when it
    // runs already or no thread could be made.
    bool start();
    // Asks the worker to stop at its next stop test; releases a message wait.
    void requestStop();
    // The worker was started and has returned: everything it reported is queued.
    bool hasEnded() const;
    bool isRunning() const;
    bool isStopRequested() const;
    bool wasStarted() const { return started_; }
    // Releases a worker waiting for the user to read a UserMessage.
    void acknowledge();
    // The worker waits in a UserMessage for acknowledge() or a stop.
    bool isAwaitingAcknowledgement() const;

    // Readable once an event was queued or the worker has ended since it was
    // last cleared: a window watches it (a socket notifier) instead of polling,
    // and clears it before it reads hasEnded() and drains. Shared, so a watcher
    // may hold it past the session's end.
    std::shared_ptr<thread::WakeDescriptor> activity() const { return activity_; }

    // Waits until an event was queued or the worker has ended since the last
    // wait, extraFd (when >= 0) is readable, or the time is up, and clears the
    // activity descriptor; for owners with no event loop of their own (the
    // command line): wait, read hasEnded(), drain.
    void waitForActivity(std::uint32_t timeoutMs, int extraFd = -1);

    // Pops every queued event into the callback, in order; returns how many.
    std::size_t drain(const std::function<void(const GUITraceEvent&)>& onEvent);
    // Drops every queued event.
    void discard();
    // Why the last run ended early (TCPTraceThread::failureText); empty while
    // it runs, when it ran to its end, or for a thread of another kind.
    std::string failureText() const;

    // Asks the session's worker to stop and frees the session once it has
    // returned (at once when it has). Call on the owner's thread.
    static void retire(std::unique_ptr<RunSession> session);
    // Frees every retired session whose worker has returned; returns how many
    // still wait. The front ends call it on a timer or loop of their own.
    static int collectRetired();
    static int retiredCount();

    // For a session made of parts whose sink was bound to a queue made apart;
    // ignored while the worker runs.
    void setQueue(std::unique_ptr<EventQueue> queue);

    EventQueue* queue() const { return queue_.get(); }
    ITraceOutput* sink() const { return sink_.get(); }
    thread::Thread* thread() const { return thread_.get(); }

private:
    // Destroyed thread first, queue last: the thread uses the sink, the sink the queue.
    std::unique_ptr<EventQueue> queue_;
    std::unique_ptr<ITraceOutput> sink_;
    std::unique_ptr<thread::Thread> thread_;
    std::shared_ptr<thread::WakeDescriptor> activity_;  // shared with the sink and the worker
    bool started_ = false;
};
