// A descriptor that one thread makes readable to wake another out of poll():
// an eventfd. A stop request signals it, so a worker waiting for a frame or in
// a pause wakes at once instead of finding the stop at its next step.
//
//   thread::WakeDescriptor wake;
//   wake.signal();                                  // any thread
//   thread::waitReadable({captureFd, wake.fd()}, remainingMs);
//   wake.clear();                                   // the owner, before reuse
#pragma once

#include <cstdint>
#include <initializer_list>

namespace thread {

class WakeDescriptor {
public:
    WakeDescriptor();
    ~WakeDescriptor();
    WakeDescriptor(const WakeDescriptor&) = delete;
    WakeDescriptor& operator=(const WakeDescriptor&) = delete;

    // -1 when the system gave no descriptor: waits then last their whole time.
    int fd() const { return fd_; }
    void signal();
    void clear();

private:
    int fd_ = -1;
};

// Waits until one of the descriptors (those < 0 are left out) is readable or
// the time is up; true when one is. A signal that interrupts the wait ends it.
bool waitReadable(std::initializer_list<int> fds, std::uint32_t timeoutMs);

// Sleeps for ms unless wakeFd becomes readable first. With a test clock
// installed (setClockHooks) it advances that clock instead, as sleepMilliseconds does.
void sleepUnlessWoken(std::uint32_t ms, int wakeFd);

}  // namespace thread
