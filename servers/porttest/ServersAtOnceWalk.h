// A "Rerun All Tests" walk with several servers under test at once ("Servers
// tested at once" > 1): one ServerTestSession for every row the walk tests,
// each row's cells driven by its own results::ServerRow from its own events,
// exactly as a lone test drives them. PortTestRunner applies what it is handed
// when the session's activity descriptor wakes its view, and ends the walk
// once hasEnded().
//
//   ServersAtOnceWalk walk(rows, view.MakeServersAtOnceSession(requests), referenceTime);
//   walk.start();
//   ... woken: const bool ended = walk.hasEnded();          // read before the drain
//              walk.drain(onEvent, onEnded);                // cells, progress, status
//              if (ended) ...the walk's end...
//   ... Stop: ServersAtOnceWalk::retire(std::move(walk), keep)   // never waits for the worker
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "results/ServerRow.h"
#include "trace/ServerTestSession.h"

namespace porttest {

class ServersAtOnceWalk {
public:
    struct Row {
        std::uint64_t key = 0;       // the entry it tests (IPortTestView::KeyOf)
        int row = 0;                 // in the list, where the entry was last seen
        TraceRequest request;        // its port test
        results::ServerRow rules;    // its cells, as the row shows them when the walk starts
    };
    // An event of a row, with what it meant and the row's rules after it.
    using EventHandler = std::function<void(Row& row, const GUITraceEvent& event, results::ServerEventRole role)>;
    // A row whose test has ended; failure says why it could not run to its end
    // (already applied to its cells).
    using EndHandler = std::function<void(Row& row, const std::string& failure)>;

    // session: made for the rows' requests, in their order; not yet started.
    ServersAtOnceWalk(std::vector<Row> rows, std::unique_ptr<ServerTestSession> session,
                      std::function<std::uint32_t()> referenceTime);

    // A walk still under way is stopped and freed once its worker returns.
    ~ServersAtOnceWalk();
    ServersAtOnceWalk(const ServersAtOnceWalk&) = delete;
    ServersAtOnceWalk& operator=(const ServersAtOnceWalk&) = delete;

    bool start();
    // Every row's test has ended and its events are handed out (read before the drain).
    bool hasEnded() const { return !session_ || session_->hasEnded(); }
    bool isRunning() const { return session_ && session_->isRunning(); }
    // The one activity descriptor of the walk's session, for all its rows.
    std::shared_ptr<thread::WakeDescriptor> activity() const { return session_ ? session_->activity() : nullptr; }
    void drain(const EventHandler& onEvent, const EndHandler& onEnded);
    // Releases the row's test waiting in a UserMessage.
    void acknowledge(const Row& row);
    std::size_t size() const { return rows_.size(); }

    // Stops the walk and frees it once its worker has returned.
    static void retire(std::unique_ptr<ServersAtOnceWalk> walk,
                       const std::function<void(std::unique_ptr<ServerTestSession>)>& keep);

private:
    std::vector<Row> rows_;
    std::vector<bool> ended_;
    std::function<std::uint32_t()> referenceTime_;
    std::unique_ptr<ServerTestSession> session_;
};

}  // namespace porttest
