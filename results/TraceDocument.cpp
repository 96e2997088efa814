#include "results/TraceDocument.h"

#include <algorithm>

#include "net/InetAddress.h"
#include "net/TextHelpers.h"
#include "results/CellText.h"
#include "results/CsvWriter.h"
#include "results/StatisticsJson.h"

namespace results {

void TraceRecord::apply(const GUITraceEvent& event, const TraceChange& change, const TraceRows& rows) {
    if (event.kind == EventKind::TraceStarted && !destinationGiven_ && !event.address.isEmpty())
        destination_ = event.address.toString();
    if (change.kind == TraceChangeKind::Cleared) restartRound();
    marks_.apply(event, rows.firstTtl());
    if (change.row < 0) return;
    const auto i = static_cast<std::size_t>(change.row);
    if (address_.size() <= i) {
        address_.resize(i + 1);
        server_.resize(i + 1);
        reason_.resize(i + 1);
    }
    const HopCells& h = rows.row(change.row);
    if (change.kind == TraceChangeKind::DestinationReached) {
        address_[i] = destination_;
        server_[i] = h.server;
    } else if (!h.address.empty()) {
        address_[i] = h.address;
        if (!h.server.empty() && h.server != kRequestTimedOut) server_[i] = h.server;
    }
    if (auto probe = probeRecordOf(event)) {
        if (probes_.size() <= i) probes_.resize(i + 1);
        if (probe->reason && !probe->reason->empty()) reason_[i] = *probe->reason;
        probes_[i].push_back(*probe);
    }
}

void TraceRecord::clear() {
    if (!destinationGiven_) destination_.clear();
    probes_.clear();
    marks_.clear();
    address_.clear();
    server_.clear();
    reason_.clear();
}

const std::vector<ProbeRecord>& TraceRecord::probes(int row) const {
    static const std::vector<ProbeRecord> none;
    if (row < 0 || static_cast<std::size_t>(row) >= probes_.size()) return none;
    return probes_[static_cast<std::size_t>(row)];
}

void beginTraceDocument(JsonWriter& j, const TraceDocumentHead& head) {
    j.beginObject();
    j.key("schema");
    j.value(kJsonSchemaVersion);
    j.key("target");
    j.value(head.target);
    j.key("address");
    j.value(head.address);
    j.key("port");
    j.value(head.port);
    j.key("service");
    j.value(head.service);
    j.key("max_hops");
    j.value(head.maxHops);
    j.key("probes_per_hop");
    j.value(head.probesPerHop);
    j.key("reference_ms");
    j.value(head.referenceMs);
    if (head.rounds) {
        j.key("rounds");
        j.value(*head.rounds);
    }
    j.key("hops");
    j.beginArray();
}

namespace {

void writeLossReading(JsonWriter& j, const LossReading& r) {
    j.key("icmp_limit");
    if (r.kind == LossKind::IcmpLimited) {
        j.beginObject();
        j.key("rate");
        j.number(r.budget.rate);
        j.key("burst");
        j.value(static_cast<std::int64_t>(r.budget.burst));
        j.endObject();
    } else {
        j.null();
    }
    j.key("forward_loss_percent");
    if (r.kind == LossKind::ForwardingLoss) j.number(r.forwardLossPercent);
    else j.null();
    j.key("loss_reading");
    j.value(lossReadingText(r));
}

}  // namespace

void writeHop(JsonWriter& j, const TraceRows& rows, int index, const std::vector<ProbeRecord>& probes,
              const LossReading* reading, const PathMarks* marks) {
    const HopCells& h = rows.row(index);
    j.beginObject();
    j.key("hop");
    j.value(static_cast<std::int64_t>(index) + rows.firstTtl());
    j.key("hop_text");
    j.value(h.hop);
    j.key("address");
    j.value(h.address);
    j.key("server");
    j.value(h.server);
    j.key("rtt_ms");
    j.optionalValue(JsonWriter::numberIn(h.rtt));
    j.key("rtt_text");
    j.value(h.rtt);
    j.key("performance");
    j.optionalValue(JsonWriter::numberIn(h.performance));
    j.key("performance_text");
    j.value(h.performance);
    j.key("probes");
    j.beginArray();
    for (const ProbeRecord& p : probes) writeProbe(j, p);
    j.endArray();
    if (reading && reading->kind != LossKind::NotMeasured) writeLossReading(j, *reading);
    if (marks && marks->active()) {
        const auto row = static_cast<std::size_t>(index);
        j.key("changes");
        j.beginArray();
        for (const std::string& c : marks->changes(row)) j.value(c);
        j.endArray();
        if (const std::string by = marks->answeredBy(row); !by.empty()) {
            j.key("answered_by");
            j.value(by);
        }
    }
    j.endObject();
}

void endTraceDocument(JsonWriter& j, const PathStatistics& path, const TraceRecord& record, bool reached,
                      bool stopped, const std::string& error, const MultipathGraph* multipath) {
    j.endArray();
    const std::vector<bool> limited = path.rateLimited();
    j.key("statistics");
    j.beginArray();
    for (std::size_t i = 0; i < path.hops().size(); ++i) {
        j.beginObject();
        j.key("hop");
        j.value(static_cast<std::int64_t>(i) + 1);
        j.key("address");
        j.value(record.address(i));
        j.key("server");
        j.value(record.server(i));
        j.key("statistics");
        writeStatistics(j, path.hops()[i], limited[i]);
        j.endObject();
    }
    j.endArray();
    j.key("reached");
    j.value(reached);
    j.key("stopped");
    j.value(stopped);
    if (multipath) writeMultipath(j, *multipath);
    if (!error.empty()) {
        j.key("error");
        j.value(error);
    }
    j.finish();
}

void writeTraceDocument(JsonWriter& json, const TraceDocumentHead& head, const TraceRows& rows,
                        const PathStatistics& path, const TraceRecord& record, bool stopped) {
    beginTraceDocument(json, head);
    for (int i = 0; i < static_cast<int>(rows.rows().size()); ++i) writeHop(json, rows, i, record.probes(i), nullptr, &record.marks());
    endTraceDocument(json, path, record, rows.destinationReached(), stopped, "");
}

void writeTraceCsv(std::FILE* out, const PathStatistics& path, const TraceRecord& record,
                   const std::vector<LossReading>* readings) {
    const bool withReadings = readings && !readings->empty();
    std::vector<std::string> header{"hop", "address", "server", "reason"};
    for (const std::string& h : statisticsCsvHeader()) header.push_back(h);
    if (withReadings)
        for (const char* h : {"icmp_limit_rate", "icmp_limit_burst", "forward_loss_percent", "loss_reading"})
            header.push_back(h);
    std::fputs(csvLine(header).c_str(), out);
    const std::vector<bool> limited = path.rateLimited();
    const ProbeStatistics none;
    for (std::size_t i = 0; i < std::max(path.hops().size(), record.hopCount()); ++i) {
        std::vector<std::string> fields{std::to_string(i + 1), record.address(i), record.server(i), record.reason(i)};
        const bool measured = i < path.hops().size();
        for (const std::string& f : statisticsCsvFields(measured ? path.hops()[i] : none, measured && limited[i]))
            fields.push_back(f);
        if (withReadings) {
            const LossReading r = i < readings->size() ? (*readings)[i] : LossReading{};
            const bool limit = r.kind == LossKind::IcmpLimited;
            fields.push_back(limit ? formatString("%.3f", r.budget.rate) : std::string());
            fields.push_back(limit ? std::to_string(r.budget.burst) : std::string());
            fields.push_back(r.kind == LossKind::ForwardingLoss ? formatString("%.3f", r.forwardLossPercent)
                                                                 : std::string());
            fields.push_back(lossReadingText(r));
        }
        std::fputs(csvLine(fields).c_str(), out);
    }
}

}  // namespace results
