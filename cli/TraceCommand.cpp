// trace: hop rows, filled by the same rules as the trace window.
#include <vector>

#include "cli/Commands.h"
#include "cli/ProbeRecord.h"
#include "cli/TargetText.h"
#include "cli/TraceSession.h"
#include "net/InetAddress.h"
#include "net/SocketException.h"
#include "trace/TCPTraceThread.h"
#include "net/TextHelpers.h"
#include "results/CellText.h"
#include "results/ServiceName.h"
#include "results/TraceRows.h"
#include "traceview/TraceSettings.h"

namespace cli {

namespace {

// Prints each hop row once, when it is complete: at its hopFinished, when the
// destination answers, when the next hop starts or when the run ends (a hop
// that ended on an engine message has no hopFinished).
class HopPrinter {
public:
    HopPrinter(CliContext& context, const results::TraceRows& rows) : c_(context), rows_(rows) {}

    void heading() {
        if (!c_.jsonOutput()) c_.print(line("Hop", "IP Address", "Server", "RTT", "Performance"));
    }

    void probe(int row, const ProbeRecord& record) {
        if (row < 0) return;
        if (probes_.size() <= static_cast<std::size_t>(row)) probes_.resize(static_cast<std::size_t>(row) + 1);
        probes_[static_cast<std::size_t>(row)].push_back(record);
    }

    // Prints every row before `row` (exclusive) that has not been printed yet.
    void printBefore(int row) {
        while (printed_ < row && printed_ < static_cast<int>(rows_.rows().size())) printRow(printed_++);
    }
    void printThrough(int row) { printBefore(row + 1); }
    void printAll() { printBefore(static_cast<int>(rows_.rows().size())); }
    // A new TraceStarted cleared the rows.
    void restart() {
        printed_ = 0;
        probes_.clear();
    }

private:
    static std::string line(const std::string& hop, const std::string& address, const std::string& server,
                            const std::string& rtt, const std::string& performance) {
        std::string text = formatString("%-4s %-15s %-40s %8s  %s", hop.c_str(), address.c_str(), server.c_str(),
                                        rtt.c_str(), performance.c_str());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

    void printRow(int index) {
        const results::HopCells& h = rows_.row(index);
        if (!c_.jsonOutput()) {
            c_.print(line(h.hop, h.address, h.server, h.rtt, h.performance));
            return;
        }
        // Numbers as numbers; each cell's own text beside it under "<key>_text".
        JsonWriter& j = c_.json;
        j.beginObject();
        j.key("hop");
        j.value(static_cast<std::int64_t>(index) + rows_.firstTtl());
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
        if (static_cast<std::size_t>(index) < probes_.size())
            for (const ProbeRecord& p : probes_[static_cast<std::size_t>(index)]) writeProbe(j, p);
        j.endArray();
        j.endObject();
    }

    CliContext& c_;
    const results::TraceRows& rows_;
    std::vector<std::vector<ProbeRecord>> probes_;
    int printed_ = 0;
};

}  // namespace

int runTraceCommand(CliContext& c, const CliArguments& a) {
    const Target t = splitTarget(a.targets.at(0));
    const std::uint16_t port = targetPort(t, c.catalogue);

    // The options override the stored settings; stored values are used as they stand.
    const TraceRequest settings = withProbeOptions(c.settings(), a);

    TraceRequest request;
    request.host = t.host;
    request.timeoutMs = 1000;
    request.firstTtl = 1;
    request.portRangeGiven = false;
    request.firstPort = port;
    request.lastPort = 0;
    request.startFlag = 0;
    traceSettings::applyTo(settings, request);
    traceSettings::applyProbeOptions(settings, request, true);

    net::InetAddress destination;
    try {
        destination = net::InetAddress(t.host.c_str(), port);
    } catch (const net::SocketException& e) {
        c.error(hostFailureText(e, t.host));
        return kExitUnresolved;
    }
    const std::uint16_t probedPort = port;
    const std::string address = destination.toString();
    const std::string service = results::serviceNameFor(probedPort, c.catalogue.portToName());

    if (c.jsonOutput()) {
        JsonWriter& j = c.json;
        j.beginObject();
        j.key("schema");
        j.value(kJsonSchemaVersion);
        j.key("target");
        j.value(t.host);
        j.key("address");
        j.value(address);
        j.key("port");
        j.value(static_cast<std::int64_t>(probedPort));
        j.key("service");
        j.value(service);
        j.key("max_hops");
        j.value(static_cast<std::int64_t>(request.hopCount));
        j.key("probes_per_hop");
        j.value(static_cast<std::int64_t>(request.probesPerHop));
        j.key("reference_ms");
        j.value(static_cast<std::int64_t>(request.referenceTimeMs));
        j.key("hops");
        j.beginArray();
    } else {
        c.print(results::traceHeaderText(t.host, address, std::to_string(probedPort), service));
    }

    results::TraceRows rows;
    rows.setReferenceTime(request.referenceTimeMs);
    rows.setFirstTtl(request.firstTtl);
    rows.setBaselineRtt("");  // no port test ran before: the reference time is the baseline
    HopPrinter printer(c, rows);
    printer.heading();

    const std::string maxHops = std::to_string(request.hopCount);
    const RunEnd end = TraceSession(request).run([&](const GUITraceEvent& e) {
        const results::TraceChange change = rows.apply(e);
        if (isCaptureFailure(e)) c.noteCaptureProblem();
        if (auto probe = probeRecordOf(e)) {
            if (change.row >= 0) printer.probe(change.row, *probe);
        }
        switch (change.kind) {
        case results::TraceChangeKind::Cleared:
            printer.restart();
            break;
        case results::TraceChangeKind::RowAppended:
            printer.printBefore(change.row);
            c.progress.show("hop " + std::to_string(change.row + 1) + " of at most " + maxHops);
            break;
        case results::TraceChangeKind::RowChanged:
            if (e.kind == EventKind::HopFinished) printer.printThrough(change.row);
            break;
        case results::TraceChangeKind::DestinationReached:
            printer.printThrough(change.row);
            return false;  // the destination answered: finish, as the window does
        case results::TraceChangeKind::None:
            if (e.kind == EventKind::TraceFinished) printer.printAll();
            break;
        }
        return true;
    });
    printer.printAll();

    const bool failed = !end.interrupted && !end.failureText.empty();
    if (end.interrupted) {
        c.noteInterrupted();
    } else if (failed) {
        // The helper could not run, or died in the middle of the trace.
        c.error(t.host + ": " + end.failureText);
        c.noteRunFailed(end.started);
    }

    if (c.jsonOutput()) {
        JsonWriter& j = c.json;
        j.endArray();
        j.key("reached");
        j.value(rows.destinationReached());
        j.key("stopped");
        j.value(end.interrupted);
        if (failed) {
            j.key("error");
            j.value(end.failureText);
        }
        j.finish();
    } else if (end.interrupted) {
        c.print(formatString("%-4s %-15s %s", "", "", results::kStoppedByUser));
    }
    return c.exitStatus();
}

}  // namespace cli
