#include "results/ServerDocument.h"

#include "results/CsvWriter.h"
#include "results/StatisticsJson.h"

namespace results {

void beginServerDocument(JsonWriter& j, const std::optional<std::string>& file) {
    j.beginObject();
    j.key("schema");
    j.value(kJsonSchemaVersion);
    if (file) {
        j.key("file");
        j.value(*file);
    }
    j.key("servers");
    j.beginArray();
}

void writeServer(JsonWriter& j, const ServerRecord& s, bool withResults) {
    j.beginObject();
    j.key("checked");
    j.value(s.checked);
    j.key("name");
    j.value(s.name);
    j.key("address");
    j.value(s.cells.address);
    j.key("service");
    j.value(s.cells.service);
    j.key("port");
    j.optionalValue(s.port);
    j.key("port_text");
    j.value(s.cells.port);
    if (withResults) {
        j.key("status");
        j.value(s.cells.status);
        j.key("rtt_ms");
        j.optionalValue(s.meanMs);
        j.key("rtt_text");
        j.value(s.cells.rtt);
        j.key("performance");
        j.optionalValue(JsonWriter::numberIn(s.cells.performance));
        j.key("performance_text");
        j.value(s.cells.performance);
        j.key("reason");
        if (s.cells.reason.empty()) j.null();
        else j.value(s.cells.reason);
        j.key("stopped");
        j.value(s.stopped);
        j.key("probes");
        j.beginArray();
        for (const ProbeRecord& p : s.probes) writeProbe(j, p);
        j.endArray();
        j.key("statistics");
        if (s.statistics) writeStatistics(j, *s.statistics, false);
        else j.null();
        if (s.error) {
            j.key("error");
            j.value(*s.error);
        }
    }
    j.endObject();
}

void endServerDocument(JsonWriter& j, bool withResults, bool stopped) {
    if (withResults) {
        j.endArray();
        j.key("stopped");
        j.value(stopped);
    }
    j.finish();
}

void writeServerCsv(std::FILE* out, const std::vector<ServerRecord>& servers) {
    std::vector<std::string> header{"name", "address", "service", "port", "status", "reason"};
    for (const std::string& h : statisticsCsvHeader()) header.push_back(h);
    std::fputs(csvLine(header).c_str(), out);
    const ProbeStatistics none;
    for (const ServerRecord& s : servers) {
        std::vector<std::string> fields{s.name, s.cells.address, s.cells.service, s.cells.port, s.cells.status,
                                        s.cells.reason};
        for (const std::string& f : statisticsCsvFields(s.statistics ? *s.statistics : none, false))
            fields.push_back(f);
        std::fputs(csvLine(fields).c_str(), out);
    }
}

}  // namespace results
