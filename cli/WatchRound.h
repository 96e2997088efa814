// One round of a watch: the port tests of a list's checked rows (many at once
// or quick as list --run runs them), their traces (as list --trace), or both,
// gathered as the documents' JSON arrays (each on one line) and as the
// readings the metrics and alerts take. A signal stops the round at its next
// probe; what ran until then is kept and the round is marked stopped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/CliArguments.h"
#include "cli/CliContext.h"
#include "cli/WatchReadings.h"
#include "servers/CTCPService.h"
#include "trace/TraceRequest.h"

namespace cli {

struct RoundResult {
    RoundReadings readings;
    std::optional<std::string> servers;  // the "servers" array of list --run's document
    std::optional<std::string> traces;   // the "traces" array of list --trace's document
    bool stopped = false;
};

// The port tests of the checked rows; settings: as runSettings gives them for a test.
void testRound(CliContext& context, const std::vector<CTCPService>& services, const TraceRequest& settings,
               RoundResult& result);

// The traces of the checked rows; settings: as runSettings gives them for a trace.
void traceRound(CliContext& context, const std::vector<CTCPService>& services, const TraceRequest& settings,
                RoundResult& result);

// A JSON writer's text on one line: the writer puts line ends only between
// items (a text's own line ends are escaped), so dropping them keeps it whole.
std::string oneLine(std::string json);

}  // namespace cli
