// A list of port tests through one tolvane-probe in its multi-request form
// (trace/ProbeProtocol.h): the front end resolves every name itself (one that
// does not resolve ends its server at once and is not sent), starts one helper
// for the whole list, and hands each "server I" line to server I's own sink as
// ProbeHelperRunner does for a lone run. The helper says "done" and closes its
// output before its captures close; the run ends there, and the helper is
// reaped off the caller's clock.
//
//   runServerTestsThroughHelper(requests, sinks, 16, findProbeHelper());
//
// A helper that cannot be started, refuses, crashes, prints garbage or falls
// silent ends every server still under way with a hopMessage naming the problem
// (while its walk is open) and serverEnded with the same text, never a hang.
#pragma once

#include <string>
#include <vector>

#include "trace/ServerTestRun.h"

void runServerTestsThroughHelper(std::vector<TraceRequest>& requests, ServerTestSinks& sinks, std::size_t atOnce,
                                 const std::string& helperPath);
