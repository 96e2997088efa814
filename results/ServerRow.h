// The cells of one server row during a port test, driven by the run's events.
//
// Use, on the window thread, for the row the test updates:
//
//   results::ServerRow row(cellsNowShown, catalogueLookup);   // when the test starts
//   while (!queue.empty()) {
//       GUITraceEvent e = queue.pop();
//       switch (row.apply(e, settings.referenceTimeMs)) {    // reference read per result
//       case results::ServerEventRole::Started:          ...caption "Stop", status text...
//       case results::ServerEventRole::Result:           ...progress step...
//       case results::ServerEventRole::CompletionCheck:  ...done == total?...
//       case results::ServerEventRole::Ignored:          break;
//       }
//       copy row.cells() into the row's "IP Address" … "Performance" cells;
//   }
//
// The progress bar, the button and the status bar stay with the window; every
// cell text comes from here. The "Round trip time" cell is the mean of the
// round-trip times answered so far in this test: a probe that timed out has no
// round-trip time and does not count as 0 ms (three probes of which the first
// times out and the others answer in 40 ms show "*", 40, 40). The verdict
// comes from the answers, not from the last probe: a port that answered once
// stays "Open" or "Closed" when a later probe is lost, and statistics() tells
// the loss; "Timeout" means no probe of the test was answered. An "Error"
// status always comes with its reason (ICMP message and sender, capture problem, …).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "results/ProbeStatistics.h"
#include "results/ServiceName.h"
#include "trace/GUITraceEvent.h"

namespace results {

// Columns 1 to 6 of a server row; column 0 (the name) is the window's own.
struct ServerCells {
    std::string address;      // "IP Address": dotted destination
    std::string service;      // "Service": system database, then catalogue, else empty
    std::string port;         // "Port": "%d" of the destination port
    std::string status;       // "Status": "Open", "Closed", "Timeout", "Error" or empty
    std::string rtt;          // "Round trip time ( ms )": mean in ms, "*" after a timeout, or empty
    std::string performance;  // "Performance": the bar's value, empty when there is none
    std::string reason;       // why the status reads "Error" (the status cell's tool tip); else empty
};

// What an event means to the window beyond the cells.
enum class ServerEventRole {
    Ignored,          // HopStarted: nothing changes
    Started,          // TraceStarted: address, service and port set, results cleared
    Result,           // kinds 0 to 4: one result, one progress step
    CompletionCheck,  // HopFinished, TraceFinished and any unknown kind
};

class ServerRow {
public:
    // cells: what the row shows now (a run that never starts leaves them as they are).
    explicit ServerRow(ServerCells cells = {}, CatalogueLookup catalogue = {});

    ServerEventRole apply(const GUITraceEvent& event, std::uint32_t referenceTimeMs);

    // Empties Status, time, Performance and the reason (the window's "clear results").
    void clearResults();
    // A test that could not run (a host that does not resolve, a port text that
    // names no port, a helper that failed): "Error" with the reason.
    void fail(const std::string& reason);

    const ServerCells& cells() const { return cells_; }
    // The mean of the answered probes in ms; no value before the first answer.
    std::optional<std::int64_t> meanMs() const;
    // Every probe of the test: loss and spread.
    const ProbeStatistics& statistics() const { return statistics_; }

private:
    ServerCells cells_;
    CatalogueLookup catalogue_;
    std::int64_t rttSumMs_ = 0;  // answered probes since the test started
    std::int64_t answers_ = 0;
    ProbeStatistics statistics_;
};

}  // namespace results
