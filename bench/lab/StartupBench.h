// The lab benchmark's start-up figures: from a program's start (its exec) to its
// first SYN on the wire, tolvane-cli against the peers, and where tolvane-cli's
// time goes on the way (the system calls that bound each part, from perf trace).
#pragma once

#include <string>

#include "bench/lab/Processes.h"
#include "bench/lab/Wire.h"

namespace labbench {

// n starts of each program, each stopped once its first SYN is on the wire;
// inProcess: the engine's own run start to first SYN, for the same table.
void execToFirstSynTable(Wire& wire, const std::string& cli, int n, const Stats& inProcess);
// n port tests under perf trace: the program's start, the helper's, its count
// of helpers in /proc, route and adapters, the capture ring, ARP.
void startBreakdownTable(const std::string& cli, int n);

}  // namespace labbench
