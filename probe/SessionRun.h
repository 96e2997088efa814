// The session form of tolvane-probe (probeprotocol/ProbeProtocol.h): one helper
// serves the tagged requests of a front end's session, each checked by the
// rules of a lone request and run by runTrace in the order they came, all
// through the one capture the first request opened. That open is the only
// moment a capability is in effect; every capability is gone after it, so a
// request whose destination that capture cannot carry (another adapter, another
// source or device, an IPv6 destination of its own) is handed back untested
// ("TAG deferred") for a fresh helper. The session ends with the front end's
// input; the output closes before the capture does.
#pragma once

#include "probe/ControlChannel.h"
#include "trace/TraceRun.h"

namespace probe {

// Returns the helper's exit status (0 done, 3 failed).
int runSession(ControlChannel& channel, const PacketInterfaceFactory& makeInterface);

}  // namespace probe
