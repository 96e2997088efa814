// What tolvane-probe does before it reads a single byte of its request. It runs
// with a file capability (cap_net_raw+ep), so the kernel starts it in
// secure-execution mode; this makes the rest explicit: no environment, no
// capability but CAP_NET_RAW, no way to gain any through a later exec, no
// debugger of the invoking user attached to it.
#pragma once

#include <string>

namespace probe {

// Returns an empty text on success, otherwise what could not be done; the caller
// refuses to run then.
std::string hardenProcess();

}  // namespace probe
