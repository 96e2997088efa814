#include "base/MillisecondTimer.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <time.h>

namespace thread {
namespace {

// Hooks are installed by tests before workers start; the mutex keeps the
// swap itself safe, and the copy is taken once per call.
std::mutex hooksMutex;
ClockHooks& hooks() {
    static ClockHooks h;
    return h;
}

std::uint32_t realClock() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

}  // namespace

std::uint32_t millisecondClock() {
    std::function<std::uint32_t()> now;
    {
        std::lock_guard lock(hooksMutex);
        now = hooks().now;
    }
    return now ? now() : realClock();
}

void sleepMilliseconds(std::uint32_t ms) {
    std::function<void(std::uint32_t)> sleep;
    {
        std::lock_guard lock(hooksMutex);
        sleep = hooks().sleep;
    }
    if (sleep)
        sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void setClockHooks(ClockHooks newHooks) {
    std::lock_guard lock(hooksMutex);
    hooks() = std::move(newHooks);
}

}  // namespace thread

namespace thread {

bool hasClockHooks() {
    std::lock_guard lock(hooksMutex);
    return static_cast<bool>(hooks().sleep);
}

}  // namespace thread
