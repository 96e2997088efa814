// One writer at a time for a server list: an advisory lock held for the whole
// read-modify-write of `tolvane-cli add` and for the window's save.
//
//   ListLock lock;
//   if (auto why = lock.acquire(path, std::chrono::seconds(5), stopFd)) ... *why
//   ... read the list, change it, wholeFile::writeWhole(path, ...) ...
//   // released when lock goes
//
// The lock is on a sibling file, ".NAME.lock" beside the list, not on the list
// itself: a save renames a new file over the list, so a lock on the list's own
// file would stay with the replaced file while the next writer opens and locks
// the new one, and two writers would run at once. The sibling is never renamed
// or removed, so every writer meets on the same file; the holder writes its pid
// into it, which a writer that has to give up names.
#pragma once

#include <chrono>
#include <optional>
#include <string>

class ListLock {
public:
    ListLock() = default;
    ~ListLock();
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

    // Waits up to patience for the lock on the list at path (the target of a
    // symbolic link). Returns the reason when it was not taken: the lock file
    // could not be made, another program held it all the time (its pid named
    // when known), or stopFd (a descriptor that turns readable on a stop, -1
    // for none) became readable.
    std::optional<std::string> acquire(const std::string& path, std::chrono::milliseconds patience,
                                       int stopFd = -1);
    void release();
    bool held() const { return m_fd >= 0; }

    // The lock file of the list at path.
    static std::string lockPathOf(const std::string& path);

private:
    int m_fd = -1;
};
