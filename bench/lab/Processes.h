// What the lab benchmark needs of other programs: start one with its output
// collected, its CPU time (all threads, in ns, from /proc) while it runs, its
// children, and its end with a wall time. Clocks in milliseconds.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace labbench {

double nowRealMs();
double nowMonoMs();
double processCpuMs();  // this process

struct Stats {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double median() const;
    // "median 12.34  min 1.00  max 20.00  (n=10)", "n/a" when empty.
    std::string text() const;
};

struct Program {
    pid_t pid = -1;
    int outFd = -1;      // its standard output and error
    double startMono = 0;
    double startReal = 0;
    std::string output;  // filled by finish()
    double wallMs = 0;   // start to reaped
    int status = 0;
};

Program start(const std::vector<std::string>& args);
// Sends the signal (0: none), reads the output to its end, reaps it.
void finish(Program& p, int signal = 0);

// CPU time used so far by every thread of the process, ns (schedstat); 0 when gone.
double cpuNs(pid_t pid);
std::vector<pid_t> childrenOf(pid_t pid);

}  // namespace labbench
