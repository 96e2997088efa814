#include "cli/WatchRound.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/Interrupt.h"
#include "cli/ServerRows.h"
#include "cli/ServerTests.h"
#include "cli/TargetTrace.h"
#include "cli/TraceBlock.h"
#include "cli/TraceSession.h"
#include "results/JsonWriter.h"
#include "results/PortText.h"
#include "results/ServerDocument.h"

namespace cli {

namespace {

// A JSON array written by write into memory, on one line.
template <typename Write>
std::string jsonArray(const Write& write) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&buffer, &size);
    if (!memory) throw std::bad_alloc();
    {
        results::JsonWriter json(memory);
        json.beginArray();
        write(json);
        json.endArray();
    }
    std::fclose(memory);
    std::string text(buffer, size);
    std::free(buffer);
    return oneLine(std::move(text));
}

std::optional<double> seconds(const std::optional<std::int64_t>& us) {
    if (!us) return std::nullopt;
    return double(*us) / 1e6;
}

std::optional<double> seconds(const std::optional<double>& us) {
    if (!us) return std::nullopt;
    return *us / 1e6;
}

TargetReading readingOf(const ServerLine& line) {
    TargetReading t;
    t.target = line.name;
    t.address = line.cells.address;
    t.port = line.port;
    t.verdict = verdictOf(line.cells.status);
    t.reason = failureReason(line.cells.status, line.cells.reason + " " + line.error.value_or(""), !line.unresolved);
    if (line.row) {
        const results::ProbeStatistics& s = line.row->statistics();
        t.rttMin = seconds(s.best());
        t.rttMean = seconds(s.mean());
        t.rttMax = seconds(s.worst());
        t.loss = s.lossPercent() / 100;
    }
    t.stopped = line.stopped;
    return t;
}

}  // namespace

std::string oneLine(std::string json) {
    std::erase(json, '\n');
    return json;
}

void testRound(CliContext& c, const std::vector<CTCPService>& services, const TraceRequest& settings,
               RoundResult& result) {
    std::vector<ServerLine> lines;
    for (const CTCPService& s : services) {
        ServerLine line = lineOf(s);
        if (line.checked) lines.push_back(std::move(line));
    }
    std::vector<ServerLine*> tested;
    for (ServerLine& line : lines) {
        const results::PortChoice choice = results::portOfRow(line.cells.port, c.catalogue.nameToPort());
        if (!choice) {
            refuseRow(c, line, choice.problem);
            continue;
        }
        line.port = *choice.port;
        tested.push_back(&line);
    }
    testServersAtOnce(c, tested, settings, [](std::size_t) {});
    result.servers = jsonArray([&](results::JsonWriter& json) {
        for (const ServerLine& line : lines) results::writeServer(json, serverRecordOf(c, line), true);
    });
    for (const ServerLine& line : lines) {
        // A row whose test a signal kept from beginning has nothing to tell.
        if (line.stopped && !line.tested) continue;
        result.readings.targets.push_back(readingOf(line));
        result.stopped = result.stopped || line.stopped;
    }
}

void traceRound(CliContext& c, const std::vector<CTCPService>& services, const TraceRequest& settings,
                RoundResult& result) {
    // The traces are gathered as documents: a context of their own writes JSON.
    CliContext documents(true);
    struct Target {
        std::unique_ptr<TraceBlock> block;
        std::unique_ptr<TargetTrace> trace;
        PathReading path;
        std::string document;
    };
    std::vector<Target> targets;
    std::vector<TraceRequest> requests;
    std::vector<std::size_t> sent;  // targets[sent[j]] is request j
    for (const CTCPService& s : services) {
        const ServerLine line = lineOf(s);
        if (!line.checked) continue;
        Target t;
        t.path.target = line.name;
        const results::PortChoice choice = results::portOfRow(line.cells.port, c.catalogue.nameToPort());
        t.path.port = choice ? *choice.port : 0;
        t.block = std::make_unique<TraceBlock>(documents, true);
        t.trace = std::make_unique<TargetTrace>(documents, *t.block, line.host, t.path.port, settings, false);
        std::optional<TraceRefusal> refusal;
        if (!choice) refusal = TraceRefusal{line.name + ": " + choice.problem, kExitUsage};
        else refusal = t.trace->check();
        if (refusal) {
            c.error(refusal->text);
            t.path.error = refusal->text;
            t.document = "{\"target\": " + results::JsonWriter::quoted(line.host) +
                         ", \"error\": " + results::JsonWriter::quoted(refusal->text) + "}";
        } else {
            t.trace->begin();
            requests.push_back(t.trace->request());
            sent.push_back(targets.size());
        }
        targets.push_back(std::move(t));
    }
    const auto onEvent = [&](std::size_t j, const GUITraceEvent& e) { return targets[sent[j]].trace->apply(e); };
    const auto onEnded = [&](std::size_t j, const RunEnd& end) {
        Target& t = targets[sent[j]];
        if (end.interrupted && !end.started) {  // a stop kept it from beginning
            result.stopped = true;
            return;
        }
        t.trace->writeRemainingRows();
        const bool failed = !end.interrupted && !end.failureText.empty();
        if (failed) c.error(t.path.target + ": " + end.failureText);
        if (end.interrupted) result.stopped = true;
        t.trace->endDocument(end.interrupted, failed ? end.failureText : "");
        t.document = t.block->take();
        const results::PathStatistics& path = t.trace->path();
        const std::vector<bool> limited = path.rateLimited();
        for (std::size_t i = 0; i < path.hops().size(); ++i) {
            HopReading hop;
            hop.address = t.trace->record().address(i);
            hop.rttMean = seconds(path.hops()[i].mean());
            hop.loss = path.hops()[i].lossPercent() / 100;
            hop.rateLimited = limited[i];
            t.path.hops.push_back(hop);
        }
        t.path.address = t.trace->record().destination();
        if (failed) t.path.error = end.failureText;
        else if (end.interrupted) t.path.error = "stopped";
    };
    if (settings.fastTrace && requests.size() > 1) TraceSession::runTogether(requests, onEvent, onEnded);
    else TraceSession::runAtOnce(requests, std::max<std::uint32_t>(1, settings.serversAtOnce), onEvent, onEnded);
    if (interruptRequested()) result.stopped = true;
    std::string traces = "[";
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Target& t = targets[i];
        if (t.document.empty()) continue;  // a stop kept it from beginning
        traces += (traces.size() > 1 ? ", " : "") + oneLine(t.document);
        result.readings.paths.push_back(std::move(t.path));
    }
    result.traces = traces + "]";
}

}  // namespace cli
