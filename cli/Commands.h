// The commands of tolvane-cli. Each prints its results as they arrive and
// returns the exit status (see CliContext.h); usage errors are thrown as UsageError.
#pragma once

#include "cli/CliArguments.h"
#include "cli/CliContext.h"

namespace cli {

int runTestCommand(CliContext& context, const CliArguments& arguments);
int runTraceCommand(CliContext& context, const CliArguments& arguments);
int runListCommand(CliContext& context, const CliArguments& arguments);
int runAddCommand(CliContext& context, const CliArguments& arguments);
int runWatchCommand(CliContext& context, const CliArguments& arguments);

}  // namespace cli
