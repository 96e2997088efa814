// What tolvane-probe does to itself. It runs with a file capability
// (cap_net_raw+ep), so the kernel starts it in secure-execution mode;
// hardenProcess makes the rest explicit before a byte of the request is read: no
// environment, no effective capability (CAP_NET_RAW stays in the permitted set
// alone), an empty bounding set where the kernel lets us clear it, no way to gain
// any through a later exec, no debugger of the invoking user attached to it. So
// the request is read and checked with no capability in effect.
// raiseNetRaw makes CAP_NET_RAW effective just for the capture's open, and
// dropAllCapabilities then gives it up for good, permitted set too, once the
// capture and its sockets are open: the descriptors keep working, since the
// kernel checks the capability only when they are made.
//
//   hardenProcess();                       // first thing in main
//   ... read and check the request ...
//   raiseNetRaw();                         // just before the capture is made
//   ... open the capture and sockets ...
//   dropAllCapabilities();                 // before the first frame is sent or read
#pragma once

#include <string>

namespace probe {

// Returns an empty text on success, otherwise what could not be done; the caller
// refuses to run then.
std::string hardenProcess();

// Makes CAP_NET_RAW effective when it is permitted (it is not for a helper
// installed without its file capability: the capture's open then says so).
// Returns an empty text on success, otherwise what could not be done.
std::string raiseNetRaw();

// Clears the permitted, effective and inheritable sets and the ambient set, and
// checks that the kernel shows nothing left. Capabilities belong to a thread:
// the main thread calls this, once any other thread (a session's capture
// openers, which took the capability along when they ended) is gone.
// Returns an empty text on success, otherwise what could not be done.
std::string dropAllCapabilities();

}  // namespace probe
