#include "base/Thread.h"

#include "base/WakeDescriptor.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace thread {
namespace {

std::mutex handlerMutex;
Thread::StartFailureHandler& startFailureHandler() {
    static Thread::StartFailureHandler handler;
    return handler;
}

}  // namespace

void Thread::setStartFailureHandler(StartFailureHandler handler) {
    std::lock_guard lock(handlerMutex);
    startFailureHandler() = std::move(handler);
}

bool Thread::start() {
    bool expected = false;
    // Set before the thread exists, so isRunning() is true as soon as start() returns.
    if (!running_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return true;
    try {
        // The worker keeps its own share of the wake: once entry() has returned
        // the owner may already have deleted this object.
        std::thread([this, wake = endedWake_] {
            entry();
            if (wake) wake->signal();
        }).detach();
        return true;
    } catch (const std::system_error& e) {
        running_.store(false, std::memory_order_release);
        StartFailureHandler handler;
        {
            std::lock_guard lock(handlerMutex);
            handler = startFailureHandler();
        }
        if (handler)
            handler(e.what());
        else
            std::fprintf(stderr, "Thread::start: %s\n", e.what());
        return false;
    }
}

void Thread::entry() {
    failure_.clear();
    // A worker's failure must not end the process; its owner sees the run end
    // with the reason.
    try {
        run();
    } catch (const std::exception& e) {
        failure_ = e.what();
    } catch (...) {
        failure_ = kUnknownFailure;
    }
    // Release: everything the worker wrote is visible to whoever sees "not running".
    running_.store(false, std::memory_order_release);
}

}  // namespace thread
