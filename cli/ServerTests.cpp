#include "cli/ServerTests.h"

#include <algorithm>

#include "cli/RunChecks.h"
#include "cli/TargetText.h"
#include "cli/TraceSession.h"
#include "net/InetAddress.h"
#include "net/SocketException.h"
#include "results/CellText.h"
#include "results/ProbeRecord.h"
#include "settings/TraceSettings.h"
#include "trace/TCPTraceThread.h"

namespace cli {

namespace {

TraceRequest testRequest(CliContext& c, const ServerLine& line, const TraceRequest& settings) {
    TraceRequest request = portTestRequest(line.host, line.port);
    request.referenceTimeMs = c.settings().referenceTimeMs;
    traceSettings::applyProbeOptions(settings, request, false);
    return request;
}

// One event of a line's test, by the window's cell rules; true for a result.
bool applyTestEvent(CliContext& c, ServerLine& line, const GUITraceEvent& e, bool laterRound) {
    if (e.kind == EventKind::TraceStarted) {
        line.tested = true;
        if (laterRound) return false;  // would clear what the earlier rounds found
    }
    // The reference time is read as each result is shown, as the window does.
    const bool result = line.row->apply(e, c.settings().referenceTimeMs) == results::ServerEventRole::Result;
    if (auto probe = results::probeRecordOf(e)) line.probes.push_back(*probe);
    if (results::isCaptureFailure(e)) c.noteCaptureProblem();
    return result;
}

// How a line's test ended: a stop, or the reason it could not run to its end.
void endTest(CliContext& c, ServerLine& line, const RunEnd& end) {
    results::ServerRow& row = *line.row;
    if (end.interrupted) {
        c.noteInterrupted();
        line.stopped = true;
    } else if (!end.failureText.empty()) {
        // The helper could not run, or died in the middle of the test.
        line.error = end.failureText;
        if (row.cells().status != results::kError) row.fail(end.failureText);
        c.error(line.name + ": " + end.failureText);
        c.noteRunFailed(end.started);
    }
    line.cells = row.cells();
    line.meanMs = row.meanMs();
}

}  // namespace

void refuseRow(CliContext& c, ServerLine& line, const std::string& problem) {
    results::ServerRow refused(line.cells);
    refused.fail(problem);
    line.cells = refused.cells();
    line.error = problem;
    c.error(line.name + ": " + problem);
    c.noteRefusedRow();
}

bool resolvesForTest(CliContext& c, ServerLine& line, const TraceRequest& settings) {
    if (!line.row) line.row.emplace(line.cells, c.catalogue.portToName());
    const auto refuse = [&](const std::string& problem, const std::string& said) {
        line.error = problem;
        line.row->fail(*line.error);
        line.cells = line.row->cells();
        c.error(said);
    };
    try {
        const net::InetAddress destination(line.host.c_str(), line.port, settings.family);
        const std::string problem = sendingProblem(settings, destination, c.localSubnets());
        if (problem.empty()) return true;
        refuse(problem, line.name + ": " + problem);
        c.noteRefusedRow();
        return false;
    } catch (const net::SocketException& e) {
        refuse(hostFailureText(e, line.host), hostFailureText(e, line.host));
        line.unresolved = true;
        c.noteUnresolved();
        return false;
    }
}

bool testServer(CliContext& c, ServerLine& line, const std::string& progressNote, const TraceRequest& settings) {
    if (!resolvesForTest(c, line, settings)) return false;
    const bool laterRound = line.tested;
    if (laterRound) line.probes.clear();  // the document lists the probes of the latest round
    int results = 0;
    c.progress.show(progressNote + " " + line.name + ": connecting");
    const RunEnd end = TraceSession(testRequest(c, line, settings)).run([&](const GUITraceEvent& e) {
        if (applyTestEvent(c, line, e, laterRound)) {
            ++results;
            c.progress.show(progressNote + " " + line.name + ": " + std::to_string(results) + " of 3");
        }
        return true;
    });
    endTest(c, line, end);
    return true;
}

void testServersAtOnce(CliContext& c, std::vector<ServerLine*>& lines, const TraceRequest& settings,
                       const std::function<void(std::size_t)>& onEnded) {
    std::vector<std::size_t> sent;  // lines[sent[j]] is the session's server j
    std::vector<TraceRequest> requests;
    std::vector<bool> ended(lines.size(), false);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (!resolvesForTest(c, *lines[k], settings)) {
            ended[k] = true;
            continue;
        }
        sent.push_back(k);
        requests.push_back(testRequest(c, *lines[k], settings));
    }
    std::size_t printed = 0;
    const auto printReady = [&] {
        for (; printed < lines.size() && ended[printed]; ++printed) onEnded(printed);
    };
    if (!requests.empty()) {
        const std::size_t atOnce = std::max<std::uint32_t>(1, settings.serversAtOnce);
        std::vector<bool> started(sent.size(), false);
        bool helperRan = false;  // some server's test began: a later failure is one in the middle of the run
        std::size_t done = 0;
        const bool interrupted = TraceSession::runMany(
            std::move(requests), atOnce,
            [&](std::size_t j, const GUITraceEvent& e) {
                if (e.kind == EventKind::TraceStarted) started[j] = helperRan = true;
                applyTestEvent(c, *lines[sent[j]], e, false);
            },
            [&](std::size_t j, const std::string& failure, bool stopped) {
                RunEnd end;
                end.started = started[j] || helperRan;
                end.interrupted = stopped && started[j];
                if (!stopped) end.failureText = failure;
                endTest(c, *lines[sent[j]], end);
                ended[sent[j]] = true;
                ++done;
                c.progress.show("[" + std::to_string(done) + "/" + std::to_string(sent.size()) + "] tested");
                printReady();
            });
        if (interrupted) c.noteInterrupted();
    }
    printReady();
}

}  // namespace cli
