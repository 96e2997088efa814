// The port tests of server rows, by the window's cell rules: one row's test,
// or the tests of several rows at once through one helper.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cli/CliContext.h"
#include "cli/ServerRows.h"
#include "trace/TraceRequest.h"

namespace cli {

// The resolver's own words for a name the test could not use; the run itself
// resolves too, but reports nothing when it cannot. False when it failed.
// A destination no probe may go to, and a chosen device that does not reach
// the server, refuse the row here, before anything runs.
// A row that is never probed on some other port (its port names none): the row says why.
void refuseRow(CliContext& context, ServerLine& line, const std::string& problem);

bool resolvesForTest(CliContext& context, ServerLine& line, const TraceRequest& settings);

// One port test as one server row runs it; a later round adds its probes to the
// same row, so the verdict and the statistics cover every round. False when it
// could not run.
bool testServer(CliContext& context, ServerLine& line, const std::string& progressNote, const TraceRequest& settings);

// The tests of several lines at once (--parallel), through one helper; each
// line ends as its own test ends, and onEnded(k) is called for lines[k] in
// list order, as soon as it and every line before it have ended, so the rows
// come out in list order.
void testServersAtOnce(CliContext& context, std::vector<ServerLine*>& lines, const TraceRequest& settings,
                       const std::function<void(std::size_t)>& onEnded);

}  // namespace cli
