// The session form of tolvane-probe (probeprotocol/ProbeProtocol.h): one helper
// serves the tagged requests of a front end's session, each checked by the
// rules of a lone request and set up as runTrace sets up its run, and all of
// them walking at once as plans of one walk (walkJoinedPlans): a request read
// joins the walk under way at once, and a stop of its tag ends it alone. They
// go through the captures the helper opened before it read the first one (SessionCaptures: one
// per adapter and family, the only moment a capability is in effect). A
// request none of them can carry (an adapter that appeared later; another
// source, device or next hop than its adapter's capture was set up with) is
// handed back untested ("TAG deferred") for a fresh helper. The session ends
// with the front end's input; the output closes before the captures do.
#pragma once

#include "probe/ControlChannel.h"
#include "trace/TraceRun.h"

namespace probe {

// Returns the helper's exit status (0 done, 3 failed).
int runSession(ControlChannel& channel);

}  // namespace probe
