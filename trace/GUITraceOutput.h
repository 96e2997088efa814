// The queueing sink: every report becomes a GUITraceEvent pushed into a queue
// that the starting window owns and drains when the activity wake tells it.
// hopFinished resolves the hop's host name here, on the worker, outside the
// queue's lock.
//
// A message for the user travels the same way, as a UserMessage event; the
// worker then waits, without a lock, until the owner calls acknowledge() or
// requestStop(). So a worker never waits on the window thread longer than
// the window lets it, and no stop can be held up by a message nobody read.
//
// The stop descriptor is made the first time a worker asks for it: a list's
// servers tested at once have a sink each but wait on their session's one
// descriptor, so descriptors follow the runs that wait, not the servers listed.
#pragma once

#include <atomic>
#include <memory>

#include "base/Queue.h"
#include "base/WakeDescriptor.h"
#include "trace/GUITraceEvent.h"
#include "trace/ITraceOutput.h"

class GUITraceOutput : public ITraceOutput {
public:
    explicit GUITraceOutput(quarn::Queue<GUITraceEvent>& queue) : queue_(queue) {}
    ~GUITraceOutput() override;
    GUITraceOutput(const GUITraceOutput&) = delete;
    GUITraceOutput& operator=(const GUITraceOutput&) = delete;

    void traceStarted(const net::InetAddress& destination, std::uint8_t startFlag, std::uint32_t hopCount,
                      std::uint32_t zero) override;
    void hopStarted(std::uint32_t ttl) override;
    void hopReply(const net::InetAddress& router, std::uint32_t rttMs, std::uint32_t probeIndex) override;
    void hopMessage(const net::InetAddress& hop, std::string message) override;
    void hopProblem(const net::InetAddress& sender, std::string message, const ProbeProblem& problem) override;
    void probeTimedOut(std::uint32_t probeIndex) override;
    void destinationReply(const net::InetAddress& from, std::uint32_t probeIndex, std::uint32_t rttMs,
                          bool portOpen) override;
    void hopFinished(const net::InetAddress& hop) override;
    void traceFinished(const net::InetAddress& destination) override;
    void reserved() override {}
    bool isStopRequested() override { return stopRequested_.load(); }
    void requestStop() override;
    void reset() override;
    void userMessage(const std::string& text) override;
    void probeRoundTrip(std::uint32_t probeIndex, std::uint32_t rttUs) override;
    void probeMarks(std::uint32_t probeIndex, std::uint32_t replyTtl, const std::string& changes) override;
    void probeFlow(std::uint32_t ttl, std::uint16_t sourcePort, std::uint32_t flowLabel) override;
    void hopIcmpBudget(std::uint32_t ttl, const net::InetAddress& router, const IcmpBudget& budget) override;
    int stopDescriptor() override;

    // Releases a worker waiting in userMessage (the user pressed OK). Any thread.
    void acknowledge();
    // A worker waits in userMessage for an acknowledgement.
    bool isAwaitingAcknowledgement() const { return awaitingAck_.load(); }
    // Hop addresses are shown as numbers: hopFinished asks the resolver nothing.
    void setNumericHops(bool numeric) { numericHops_ = numeric; }
    // Signalled after every event pushed (set before the run starts).
    void setActivityWake(std::shared_ptr<thread::WakeDescriptor> wake) { activity_ = std::move(wake); }

    quarn::Queue<GUITraceEvent>& queue() { return queue_; }

private:
    void takeMarks(GUITraceEvent& e);  // the pending marks go with e
    // Moves the pending flow fields (probeFlow) into the probe's event.
    void takeFlow(GUITraceEvent& e);
    void push(std::int32_t kind, const net::InetAddress& address, std::int32_t rttMs, std::int32_t probeIndex,
              std::string text, std::uint16_t port = 0);

    quarn::Queue<GUITraceEvent>& queue_;  // not owned; outlives every run
    std::int32_t hopIndex_ = 0;          // worker-only while a run is in progress
    bool numericHops_ = false;           // set before the run starts
    std::int32_t pendingRttUs_ = -1;     // worker-only: for the next answered probe's event
    std::int32_t pendingReplyTtl_ = -1;  // worker-only: the next answer's marks, as pendingRttUs_
    std::string pendingChanges_;
    GUITraceEvent pendingFlow_;          // worker-only: the flow fields for the next probe's event
    // Sequentially consistent, both: a stop that lands between the worker's test
    // of the stop flag and its wait still finds the wait released.
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> awaitingAck_{false};
    // Signalled by requestStop, cleared by reset; null until stopDescriptor()
    // first made it (then owned here). Sequentially consistent with
    // stopRequested_: a stop and the descriptor's making never miss each other.
    std::atomic<thread::WakeDescriptor*> stopWake_{nullptr};
    std::shared_ptr<thread::WakeDescriptor> activity_;
};
