// Runs a program with its arguments, collecting its standard output, standard
// error and exit status, with a deadline after which it is killed (by its pid).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cli_test {

struct ProcessResult {
    int exitStatus = -1;  // the exit code, or 128 + signal when a signal ended it
    std::string out;
    std::string err;
    bool timedOut = false;
};

// onOutput sees the standard output collected so far after every read and may
// return a signal number to send to the program once (0 sends nothing).
// The pid of the program runProcess is running; valid inside onOutput.
int runningPid();

ProcessResult runProcess(const std::vector<std::string>& argv, int timeoutMs,
                         const std::function<int(const std::string& out)>& onOutput = {});

}  // namespace cli_test
