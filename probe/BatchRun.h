// The multi-request form of tolvane-probe (see trace/ProbeProtocol.h): the
// requests of a list read after the "batch" line, each refused or accepted by
// the rules of a lone request, then tested with runServerTests through one
// capture per adapter. The end of the run is said ("done") and the output
// closed before the captures close, so the front end need not wait for that.
#pragma once

#include "probe/ControlChannel.h"
#include "probeprotocol/ProbeProtocol.h"
#include "trace/TraceRun.h"

namespace probe {

// Returns the helper's exit status (0 done, 2 refused, 3 failed).
int runBatch(ControlChannel& channel, const BatchHeader& header, const PacketInterfaceFactory& makeInterface);

}  // namespace probe
