#include "servers/porttest/ServersAtOnceWalk.h"

#include "results/CellText.h"

namespace porttest {

ServersAtOnceWalk::ServersAtOnceWalk(std::vector<Row> rows, std::unique_ptr<ServerTestSession> session,
                                     std::function<std::uint32_t()> referenceTime)
    : rows_(std::move(rows)),
      ended_(rows_.size(), false),
      referenceTime_(std::move(referenceTime)),
      session_(std::move(session)) {}

ServersAtOnceWalk::~ServersAtOnceWalk() {
    if (session_) ServerTestSession::retire(std::move(session_));
}

bool ServersAtOnceWalk::start() { return session_ && session_->start(); }

void ServersAtOnceWalk::drain(const EventHandler& onEvent, const EndHandler& onEnded) {
    if (!session_) return;
    // Read before the drain: a row that has ended has all its events queued.
    std::vector<bool> endedNow(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) endedNow[i] = !ended_[i] && session_->serverEnded(i);
    session_->drain([&](std::size_t i, const GUITraceEvent& event) {
        Row& row = rows_[i];
        // The reference time is read as each result is shown.
        const results::ServerEventRole role =
            event.kind == EventKind::UserMessage ? results::ServerEventRole::Ignored
                                                 : row.rules.apply(event, referenceTime_());
        onEvent(row, event, role);
    });
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!endedNow[i]) continue;
        ended_[i] = true;
        Row& row = rows_[i];
        const std::string failure = session_->isStopRequested() ? std::string() : session_->serverFailure(i);
        if (!failure.empty() && row.rules.cells().status != results::kError) row.rules.fail(failure);
        onEnded(row, failure);
    }
}

void ServersAtOnceWalk::acknowledge(const Row& row) {
    if (!session_) return;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (&rows_[i] == &row) session_->acknowledge(i);
}

void ServersAtOnceWalk::retire(std::unique_ptr<ServersAtOnceWalk> walk,
                               const std::function<void(std::unique_ptr<ServerTestSession>)>& keep) {
    if (!walk || !walk->session_) return;
    walk->session_->requestStop();
    keep(std::move(walk->session_));
}

}  // namespace porttest
