#include "cli/TraceTargets.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/Interrupt.h"
#include "cli/RunChecks.h"
#include "cli/TraceSession.h"
#include "results/CsvWriter.h"
#include "results/JsonWriter.h"

namespace cli {

namespace {

// A CSV line without its line end.
std::string csvFields(const std::vector<std::string>& fields) {
    std::string line = results::csvLine(fields);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// The trace CSV's lines with the target's field before each; the header too when withHeader.
std::string csvWithTarget(const results::PathStatistics& path, const results::TraceRecord& record,
                          const std::string& target, bool withHeader) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&buffer, &size);
    if (!memory) return {};
    results::writeTraceCsv(memory, path, record);
    std::fclose(memory);
    const std::string table(buffer, size);
    std::free(buffer);
    std::string out;
    const std::string field = csvFields({target}) + ",";
    std::size_t at = 0;
    for (bool header = true; at < table.size(); header = false) {
        std::size_t end = table.find('\n', at);
        end = end == std::string::npos ? table.size() : end + 1;
        if (header && withHeader) out += "target," + table.substr(at, end - at);
        else if (!header) out += field + table.substr(at, end - at);
        at = end;
    }
    return out;
}

void noteRefusal(CliContext& c, const TraceRefusal& refusal) {
    c.error(refusal.text);
    if (refusal.status == kExitUnresolved) c.noteUnresolved();
    else c.noteRefusedRow();
}

}  // namespace

int traceTargets(CliContext& c, const CliArguments& a, const std::vector<TraceTarget>& targets,
                 const std::optional<std::string>& file) {
    const TraceRequest settings = runSettings(c, a);
    const bool csv = a.csv;
    const std::size_t n = targets.size();
    std::vector<std::unique_ptr<TraceBlock>> blocks;
    std::vector<std::unique_ptr<TargetTrace>> traces;
    std::vector<TraceRequest> requests;
    std::vector<std::size_t> sent;  // targets[sent[j]] is request j
    std::vector<bool> ended(n, false), dropped(n, false), opened(n, false);

    // Every target is checked before the first trace runs.
    for (std::size_t i = 0; i < n; ++i) {
        blocks.push_back(std::make_unique<TraceBlock>(c, true));
        traces.push_back(std::make_unique<TargetTrace>(c, *blocks[i], targets[i].host, targets[i].port, settings, csv));
        TargetTrace& trace = *traces[i];
        const std::optional<TraceRefusal> refusal = targets[i].refusal ? targets[i].refusal : trace.check();
        if (refusal) {
            noteRefusal(c, *refusal);
            ended[i] = true;
            if (c.jsonOutput()) {
                results::JsonWriter& json = blocks[i]->json();
                json.beginObject();
                json.key("target");
                json.value(targets[i].host);
                json.key("error");
                json.value(refusal->text);
                json.finish();
            } else if (!csv) {
                blocks[i]->print(refusal->text);
            }
            continue;
        }
        if (!csv) {
            trace.begin();
            trace.heading();
        }
        requests.push_back(trace.request());
        sent.push_back(i);
    }

    if (c.jsonOutput()) {
        std::string head = "{\"schema\": " + std::to_string(results::kJsonSchemaVersion) + ", ";
        if (file) head += "\"file\": " + results::JsonWriter::quoted(*file) + ", ";
        std::fputs((head + "\"traces\": [").c_str(), stdout);
    } else if (csv) {
        std::fputs(csvWithTarget(results::PathStatistics(), results::TraceRecord(), "", true).c_str(), stdout);
    }

    // The blocks go out in order: the first one not yet out as it grows, the
    // others once every block before them is out.
    std::size_t head = 0;
    bool anyOut = false;
    const auto emit = [&](std::size_t i, std::string text) {
        if (text.empty() || dropped[i]) return;
        if (!opened[i]) {
            opened[i] = true;
            if (c.jsonOutput()) text = (anyOut ? ",\n" : "\n") + text;
            else if (!csv && anyOut) text = "\n" + text;  // a blank line between two targets' blocks
            anyOut = true;
        }
        c.progress.clear();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
    const auto pump = [&] {
        for (; head < n; ++head) {
            std::string text = blocks[head]->take();
            if (!ended[head]) return emit(head, std::move(text));
            // A document's own line end would stand before the next one's comma.
            if (c.jsonOutput()) while (!text.empty() && text.back() == '\n') text.pop_back();
            emit(head, std::move(text));
        }
    };
    pump();

    std::size_t done = 0;
    const auto onEvent = [&](std::size_t j, const GUITraceEvent& e) {
        const bool more = traces[sent[j]]->apply(e);
        if (sent[j] == head) pump();
        return more;
    };
    const auto onEnded = [&](std::size_t j, const RunEnd& end) {
        const std::size_t i = sent[j];
        TargetTrace& trace = *traces[i];
        trace.writeRemainingRows();
        const bool failed = !end.interrupted && !end.failureText.empty();
        if (end.interrupted) {
            c.noteInterrupted();
        } else if (failed) {
            // The helper could not run, or died in the middle of the trace.
            c.error(targets[i].host + ": " + end.failureText);
            c.noteRunFailed(end.started);
        }
        // A trace that a stop kept from beginning is left out, as a lone one would be.
        if (end.interrupted && !end.started) dropped[i] = true;
        else if (csv) std::fputs(csvWithTarget(trace.path(), trace.record(), targets[i].host, false).c_str(),
                                 blocks[i]->file());
        else if (c.jsonOutput()) trace.endDocument(end.interrupted, failed ? end.failureText : "");
        else trace.endText(end, settings.hopCount);
        ended[i] = true;
        ++done;
        c.progress.show("[" + std::to_string(done) + "/" + std::to_string(sent.size()) + "] traced");
        pump();
    };
    // Fast traces of several targets go out together, spread over the routers.
    if (settings.fastTrace && requests.size() > 1) TraceSession::runTogether(requests, onEvent, onEnded);
    else TraceSession::runAtOnce(requests, std::max<std::uint32_t>(1, settings.serversAtOnce), onEvent, onEnded);
    if (interruptRequested()) c.noteInterrupted();
    pump();
    c.progress.clear();
    if (c.jsonOutput()) {
        std::fputs(c.interrupted() ? "], \"stopped\": true}\n" : "], \"stopped\": false}\n", stdout);
        std::fflush(stdout);
    }
    return c.exitStatus();
}

}  // namespace cli
