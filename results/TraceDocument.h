// The document of one trace, as `tolvane-cli trace --json` writes it and the
// trace window exports it: the run's settings, the hop rows of the latest round
// with their probes, every hop's statistics over all rounds, and how it ended.
// CSV carries the statistics table.
//
//   results::TraceRecord record(destination);
//   every event: change = rows.apply(e); path.apply(e); record.apply(e, change, rows);
//   results::writeTraceDocument(json, head, rows, path, record, stopped, error);
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "results/JsonWriter.h"
#include "results/PathMarks.h"
#include "results/MultipathGraph.h"
#include "results/LossReading.h"
#include "results/PathStatistics.h"
#include "results/ProbeRecord.h"
#include "results/TraceRows.h"

namespace results {

// What the document says before its hops.
struct TraceDocumentHead {
    std::string target;   // the host as the user named it
    std::string address;  // dotted destination
    std::int64_t port = 0;
    std::string service;
    std::int64_t maxHops = 0;
    std::int64_t probesPerHop = 0;
    std::int64_t referenceMs = 0;
    std::optional<std::int64_t> rounds;  // written for a repeated trace only
};

// What a document needs besides the rows and the statistics, gathered from the
// same events: the probes of each row of the current round, and what each hop
// was over all rounds (the last router that answered there and its name, and
// the destination on the row that reached it).
class TraceRecord {
public:
    // destination: dotted; empty takes the address of the first TraceStarted.
    explicit TraceRecord(std::string destination = {}) : destination_(std::move(destination)) {}

    // After rows.apply(event) gave change.
    void apply(const GUITraceEvent& event, const TraceChange& change, const TraceRows& rows);
    // A new TraceStarted cleared the rows: their probes go, the hops' names stay.
    void restartRound() { probes_.clear(); }
    // A rerun: nothing of the earlier rounds is kept.
    void clear();

    const std::vector<ProbeRecord>& probes(int row) const;
    // Dotted; empty before a TraceStarted when none was given.
    const std::string& destination() const { return destination_; }
    std::string address(std::size_t hop) const { return hop < address_.size() ? address_[hop] : ""; }
    std::string server(std::size_t hop) const { return hop < server_.size() ? server_[hop] : ""; }
    // The words of the latest message that ended a probe there ("198.18.4.100:
    // destination unreachable, port unreachable"); empty when none did.
    // How many hops the rounds have reached so far.
    std::size_t hopCount() const { return address_.size(); }
    std::string reason(std::size_t hop) const { return hop < reason_.size() ? reason_[hop] : ""; }
    // What the answers of a trace that looks for middleboxes showed.
    const PathMarks& marks() const { return marks_; }

private:
    PathMarks marks_;
    std::string destination_;
    bool destinationGiven_ = !destination_.empty();
    std::vector<std::vector<ProbeRecord>> probes_;
    std::vector<std::string> address_;
    std::vector<std::string> server_;
    std::vector<std::string> reason_;
};

// Opens the document and writes everything up to the opened "hops" array.
void beginTraceDocument(JsonWriter& json, const TraceDocumentHead& head);
// One hop row: numbers as numbers, each cell's own text beside it under "<key>_text".
// reading: a rate-limits run's reading of the hop ("icmp_limit",
// "forward_loss_percent", "loss_reading"); null writes none of them.
// With marks of a trace that looked for middleboxes, also "changes" (those first
// seen at this hop) and, on the destination's row, "answered_by".
void writeHop(JsonWriter& json, const TraceRows& rows, int index, const std::vector<ProbeRecord>& probes,
              const LossReading* reading = nullptr, const PathMarks* marks = nullptr);
// Closes "hops", writes "statistics", "reached", "stopped" (and "error" when
// one is given) and closes the document.
// A multipath trace's document also carries its graph ("multipath").
void endTraceDocument(JsonWriter& json, const PathStatistics& path, const TraceRecord& record, bool reached,
                      bool stopped, const std::string& error, const MultipathGraph* multipath = nullptr);
// The whole document at once, for a trace as it stands.
void writeTraceDocument(JsonWriter& json, const TraceDocumentHead& head, const TraceRows& rows,
                        const PathStatistics& path, const TraceRecord& record, bool stopped);

// hop, address, server, reason and the statistics columns, one line per hop
// (a hop whose only answer was a message, such as the destination's
// unreachable, has its reason and no statistics).
// readings (a rate-limits run's, by hop): four more columns, icmp_limit_rate,
// icmp_limit_burst, forward_loss_percent and loss_reading; none or empty: none.
void writeTraceCsv(std::FILE* out, const PathStatistics& path, const TraceRecord& record,
                   const std::vector<LossReading>* readings = nullptr);

}  // namespace results
