// Ctrl+C as the window's Stop: the first SIGINT only raises a flag that the run
// loop polls (the run then ends at its next stop test and the output is closed
// properly); a second one ends the program at once, for a run that will not stop.
// SIGTERM and SIGHUP (a closed terminal, a service manager) count the same.
#pragma once

namespace cli {

void installInterruptHandler();
bool interruptRequested();
// Readable once an interrupt came (a self-pipe the handler writes to), so a
// run loop can wait on it with its other descriptors; -1 before installation.
int interruptDescriptor();
// The signal that stopped the run (SIGINT when none came).
int interruptSignal();

}  // namespace cli
