// The lab benchmark's figures of the programs as a user runs them: tolvane-cli
// starting tolvane-probe for each run, against the peers started the same way.
#pragma once

#include <string>

namespace labbench {

// CPU of tolvane-cli and its helper together while a probe waits on a dropped
// port, against tcptraceroute's while it waits on the same port.
void frontEndCpuTable(const std::string& cli);
// A port test's wall time (start to exit) less the pacing it must take.
void portTestCostTable(const std::string& cli, int n);
// SIGINT while a trace waits for a dropped port, to the program's exit.
void interruptTable(const std::string& cli, int n);
// The fast trace as a user starts it, against traceroute -T; hops compared.
void cliFastTraceTable(const std::string& cli, int n);

}  // namespace labbench
