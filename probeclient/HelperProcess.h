// One child process joined to its parent by a socket on its standard input and
// output (a socket, so a write to a helper that died raises no SIGPIPE in the
// front end). The child gets a fresh process group, so a terminal's Ctrl+C goes
// to the front end, which stops the run itself; an empty environment; and no
// descriptor but 0, 1 and 2.
//
//   HelperProcess p;
//   if (!p.start(path, error)) ...;     // error: the system's reason
//   p.sendLine("stop");  ... read p.fd() ... p.closeChannel();
//   int status = p.reap(3000);          // kills after the grace period
//   p.reapAside(3000);                  // or the same without waiting here
#pragma once

#include <string>

#include <sys/types.h>

class HelperProcess {
public:
    HelperProcess() = default;
    ~HelperProcess();  // kills and reaps a child still running
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool start(const std::string& path, std::string& error);
    int fd() const { return fd_; }
    pid_t pid() const { return pid_; }
    // The line and its newline; false when the child no longer reads.
    bool sendLine(const std::string& line);
    void closeChannel();
    void kill();  // SIGKILL to the child's process group
    // Waits up to graceMs for the child to exit, then kills it; returns the wait
    // status. killed tells whether the grace ran out.
    int reap(int graceMs, bool* killed = nullptr);
    // The same wait on a short-lived thread of its own, for a child whose
    // results are all in and whose exit status no longer matters; returns at once.
    void reapAside(int graceMs);

private:
    int fd_ = -1;
    pid_t pid_ = -1;
};

// "exited with status 3", "ended by signal 9 (Killed)".
std::string describeWaitStatus(int status);
