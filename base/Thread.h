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
};

}  // namespace thread
