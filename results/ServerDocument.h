// The document of a server list, as `tolvane-cli test`, `list` and `list --run`
// write it and the server list window exports it: one object per server with
// its cells, and with results the test's probes and statistics. CSV carries the
// cells the test fills and the statistics.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "results/JsonWriter.h"
#include "results/ProbeRecord.h"
#include "results/ProbeStatistics.h"
#include "results/ServerRow.h"

namespace results {

// One server as a document tells it.
struct ServerRecord {
    bool checked = true;
    std::string name;
    ServerCells cells;
    std::optional<std::int64_t> port;    // the port a test probes; none for a row whose port names no port
    std::optional<std::int64_t> meanMs;  // mean of the answered probes
    std::vector<ProbeRecord> probes;
    std::optional<ProbeStatistics> statistics;  // none before the row's first test
    std::optional<std::string> error;           // why no test ran, or why it ended early
    bool stopped = false;                       // a signal stopped its test
};

// Opens the document and its "servers" array; file: the list's path, when there is one.
void beginServerDocument(JsonWriter& json, const std::optional<std::string>& file);
// withResults: the test's keys too (status, times, probes, statistics).
void writeServer(JsonWriter& json, const ServerRecord& server, bool withResults);
// Closes "servers" (with results, "stopped" follows) and the document.
void endServerDocument(JsonWriter& json, bool withResults, bool stopped);

// name, address, service, port, status and the statistics columns, one line per server.
void writeServerCsv(std::FILE* out, const std::vector<ServerRecord>& servers);

}  // namespace results
