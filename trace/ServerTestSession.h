// A list's port tests at once for a front end (the command line, the server
// list window): runServerTests (in process, or through one tolvane-probe) on a
// worker thread, each server's reports queued as GUITraceEvents of its own, so
// that the owner fills each row by the same cell rules as for a lone test. The
// owner lives on one thread and never waits for the worker.
//
//   ServerTestSession session(requests, 16, runner);
//   session.start();
//   ... loop: for each i, const bool ended = session.serverEnded(i);   // read before the drain
//             session.drain([&](std::size_t i, const GUITraceEvent& e) { ...row i... });
//             a UserMessage event: show it, then session.acknowledge(i)
//   ... session.requestStop(); the session may be destroyed once hasEnded().
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Queue.h"
#include "base/Thread.h"
#include "base/WakeDescriptor.h"
#include "trace/GUITraceEvent.h"
#include "trace/GUITraceOutput.h"
#include "trace/ServerTestRun.h"

class ServerTestSession {
public:
    using Runner = std::function<void(std::vector<TraceRequest>&, ServerTestSinks&, std::size_t atOnce)>;
    // runner empty: runServerTests in this process with the real capture.
    ServerTestSession(std::vector<TraceRequest> requests, std::size_t atOnce, Runner runner = {});
    // Only once the worker no longer runs.
    ~ServerTestSession();
    ServerTestSession(const ServerTestSession&) = delete;
    ServerTestSession& operator=(const ServerTestSession&) = delete;

    bool start();
    void requestStop();
    bool isStopRequested() const;
    bool isRunning() const;
    // The worker was started and has returned: everything it reported is queued.
    bool hasEnded() const;
    std::size_t size() const { return servers_.size(); }
    // Server i's walk made its last report (or never began); read it before the
    // drain that is to hand out that last report.
    bool serverEnded(std::size_t i) const;
    // Why server i's test never ran or ended early; empty otherwise. Once ended.
    std::string serverFailure(std::size_t i) const;
    // Releases server i's walk waiting in a UserMessage.
    void acknowledge(std::size_t i);

    // Readable once an event was queued, a server ended or the worker ended
    // since it was last cleared (as RunSession::activity): one descriptor for
    // the whole list, however many servers.
    std::shared_ptr<thread::WakeDescriptor> activity() const { return activity_; }
    // Waits until an event was queued, a server ended or the worker ended since
    // the last wait, extraFd (when >= 0) is readable, or the time is up, and
    // clears the activity descriptor.
    void waitForActivity(std::uint32_t timeoutMs, int extraFd = -1);
    // Pops every queued event, server by server in list order; returns how many.
    std::size_t drain(const std::function<void(std::size_t, const GUITraceEvent&)>& onEvent);

    // As RunSession::retire: asks the worker to stop and frees the session once
    // it has returned. Call on the owner's thread.
    static void retire(std::unique_ptr<ServerTestSession> session);
    static int collectRetired();
    static int retiredCount();

private:
    struct Server {
        std::unique_ptr<quarn::Queue<GUITraceEvent>> queue;
        std::unique_ptr<GUITraceOutput> sink;
        std::atomic<bool> ended{false};
        std::string failure;  // written before ended is set
    };
    class Sinks;
    class Worker;

    std::vector<TraceRequest> requests_;
    std::size_t atOnce_;
    Runner runner_;
    std::shared_ptr<thread::WakeDescriptor> activity_;
    std::vector<std::unique_ptr<Server>> servers_;
    std::unique_ptr<Sinks> sinks_;
    std::unique_ptr<Worker> worker_;
    bool started_ = false;
};
