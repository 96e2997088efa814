// Traces of several targets (trace with more than one TARGET, list --trace):
// up to --parallel of them (the stored ParallelServers by default) run at once,
// and each is written as one block in the order the targets were given, the
// first as it runs, each later one once those before it are out. Text: a
// target's block as a lone trace prints it, a blank line between blocks. CSV:
// one table whose first column names the target. JSON: one document whose
// "traces" hold each target's trace document, or its "target" and "error"
// when it could not be traced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliArguments.h"
#include "cli/CliContext.h"
#include "cli/TargetTrace.h"

namespace cli {

struct TraceTarget {
    std::string host;
    std::uint16_t port = 0;
    std::optional<TraceRefusal> refusal;  // refused already (a list row whose port names no port)
};

// file: the list's path (list --trace), written into the JSON document.
int traceTargets(CliContext& context, const CliArguments& arguments, const std::vector<TraceTarget>& targets,
                 const std::optional<std::string>& file);

}  // namespace cli
