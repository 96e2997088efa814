// Start-unless-running thread base. Owners never join: they poll isRunning(),
// which turns false only after run() has returned and the worker no longer
// touches the object, and only then may they touch or delete it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace thread {

class WakeDescriptor;

// The failure of a run that threw something that is no std::exception.
inline constexpr const char* kUnknownFailure = "the run ended with an unexpected error";

class Thread {
public:
    Thread() = default;
    virtual ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs run() on a new, detached thread unless a run is in progress. Returns
    // false (and leaves isRunning() false) when the system refuses a new thread;
    // the refusal is also passed to the start-failure handler.
    bool start();
    bool isRunning() const { return running_.load(std::memory_order_acquire); }
    void requestStop() { stopRequested_.store(true, std::memory_order_relaxed); }
    // Why the last run ended by an exception out of run() (its what(), or a
    // sentence for one that is no std::exception); empty when run() returned.
    // Read it only while the thread is not running.
    const std::string& failure() const { return failure_; }
    bool isStopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }

    // Called with the system's reason when a thread cannot be created.
    using StartFailureHandler = std::function<void(const std::string&)>;
    static void setStartFailureHandler(StartFailureHandler handler);

    // Signalled once each run has ended (after isRunning() turned false), so an
    // owner can wait on a descriptor instead of polling. Set it before start().
    void setEndedWake(std::shared_ptr<WakeDescriptor> wake) { endedWake_ = std::move(wake); }

protected:
    virtual void run() {}

private:
    void entry();

    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::shared_ptr<WakeDescriptor> endedWake_;
    std::string failure_;  // worker-only while running
};

}  // namespace thread
