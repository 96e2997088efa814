#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "base/Thread.h"
#include "base/WakeDescriptor.h"

namespace {

// A worker that runs until released, counting its runs.
class GatedThread : public thread::Thread {
public:
    std::atomic<int> runs{0};
    std::atomic<bool> release{false};
    std::atomic<bool> inside{false};

protected:
    void run() override {
        inside = true;
        ++runs;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        inside = false;
    }
};

void waitUntilStopped(const thread::Thread& t) {
    for (int i = 0; i < 5000 && t.isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TEST(Thread, RunningIsTrueBeforeStartReturns) {
    GatedThread t;
    EXPECT_FALSE(t.isRunning());
    EXPECT_TRUE(t.start());
    EXPECT_TRUE(t.isRunning());
    t.release = true;
    waitUntilStopped(t);
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(t.runs, 1);
}

TEST(Thread, StartWhileRunningKeepsOneRun) {
    GatedThread t;
    t.start();
    for (int i = 0; i < 10; ++i) t.start();
    while (!t.inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t.release = true;
    waitUntilStopped(t);
    EXPECT_EQ(t.runs, 1);
}

TEST(Thread, RestartAfterARunRunsAgain) {
    GatedThread t;
    t.release = true;
    t.start();
    waitUntilStopped(t);
    t.start();
    waitUntilStopped(t);
    EXPECT_EQ(t.runs, 2);
}

TEST(Thread, NotRunningMeansTheWorkerIsDone) {
    // What the worker wrote before it ended must be visible once isRunning() is false.
    struct Writer : thread::Thread {
        int value = 0;  // deliberately not atomic: the running flag orders it
        void run() override { value = 42; }
    } t;
    t.start();
    waitUntilStopped(t);
    EXPECT_EQ(t.value, 42);
}

// A worker that throws does not end the process: its run ends as a failure
// with the reason, and the next run that returns clears it.
TEST(Thread, WorkerExceptionEndsTheRunAsAFailureWithItsReason) {
    const struct {
        const char* name;
        void (*fail)();
        const char* failure;
    } cases[] = {
        {"std::exception", [] { throw std::runtime_error("capture buffer lost"); }, "capture buffer lost"},
        {"anything else", [] { throw 1; }, thread::kUnknownFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct Thrower : thread::Thread {
            void (*fail)() = nullptr;
            void run() override {
                if (fail) fail();
            }
        } t;
        t.fail = c.fail;
        ASSERT_TRUE(t.start());
        waitUntilStopped(t);
        ASSERT_FALSE(t.isRunning());
        EXPECT_EQ(t.failure(), c.failure);
        t.fail = nullptr;
        ASSERT_TRUE(t.start());
        waitUntilStopped(t);
        ASSERT_FALSE(t.isRunning());
        EXPECT_EQ(t.failure(), "");
    }
}

// A worker that runs until it is asked to stop ends on that request alone, and
// its owner learns of the end from the ended wake, not by polling.
TEST(Thread, AStopRequestedFromTheOwnerEndsARunningWorker) {
    struct UntilStopped : thread::Thread {
        std::atomic<bool> inside{false};
        void run() override {
            inside = true;
            while (!isStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } t;
    auto ended = std::make_shared<thread::WakeDescriptor>();
    t.setEndedWake(ended);
    ASSERT_TRUE(t.start());
    while (!t.inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(t.isStopRequested());
    EXPECT_TRUE(t.isRunning());
    t.requestStop();
    ASSERT_TRUE(thread::waitReadable({ended->fd()}, 60000)) << "the worker did not end on the stop";
    EXPECT_FALSE(t.isRunning());
}
