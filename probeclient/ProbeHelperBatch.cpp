#include "probeclient/ProbeHelperBatch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/wait.h>

#include "net/AddressRules.h"
#include "net/SocketException.h"
#include "net/TextHelpers.h"
#include "probeclient/HelperProcess.h"
#include "probeclient/HelperTimings.h"
#include "probeprotocol/LineReader.h"
#include "probeprotocol/ProbeProtocol.h"
#include "trace/NullTraceOutput.h"
#include "trace/TCPTraceThread.h"

namespace {

using namespace helper_timing;

using Clock = std::chrono::steady_clock;

// What the front end knows of one sent server.
struct SentServer {
    std::size_t index = 0;  // in the caller's list
    TraceRequest request;   // as sent: numeric
    bool walkOpen = false;  // traceStarted seen, traceFinished not yet
    bool ended = false;
    bool deferred = false;  // handed back untested: another helper takes it
    std::optional<std::string> failed;  // the walk ended by an error
    std::uint32_t results = 0;  // probe results reported in the open walk

    // Every probe of the test has its result: only the walk's end is missing
    // (the helper was between the last probe and its report of the end).
    bool allResultsIn() const { return walkOpen && results >= request.hopCount * request.probesPerHop; }
};

class BatchExchange {
public:
    BatchExchange(HelperProcess& process, ServerTestSinks& sinks, std::vector<SentServer>& sent, std::uint32_t timeoutMs)
        : process_(process),
          sinks_(sinks),
          sent_(sent),
          silenceLimit_(std::chrono::milliseconds(std::int64_t{kSilentProbes} * timeoutMs + kSilenceSlackMs)) {}

    // Until "done", the end of the helper's output, or a problem; the problem's text when there was one.
    std::optional<std::string> exchange() {
        probe::LineReader in(process_.fd(), probe::kMaxLineLength);
        Clock::time_point lastHeard = Clock::now();
        std::optional<Clock::time_point> stopDeadline;
        for (;;) {
            if (!stopDeadline && sinks_.isStopRequested()) {
                process_.sendLine(std::string(probe::kStopLine));
                stopDeadline = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
            }
            const Clock::time_point deadline = stopDeadline ? *stopDeadline : lastHeard + silenceLimit_;
            const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() + 1;
            pollfd p[2] = {{process_.fd(), POLLIN, 0}, {stopDeadline ? -1 : sinks_.stopDescriptor(), POLLIN, 0}};
            const int ready = ::poll(p, 2, static_cast<int>(std::clamp<long long>(waitMs, 1, 1 << 30)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return formatString("tolvane-probe could not be read: %s", std::strerror(errno));
            if ((p[0].revents & (POLLIN | POLLERR | POLLHUP)) == 0) {
                if (Clock::now() < deadline) continue;
                return stopDeadline ? std::string("tolvane-probe did not stop and was killed")
                                    : formatString("tolvane-probe reported nothing for %lld ms and was killed",
                                                   static_cast<long long>(silenceLimit_.count()));
            }
            auto result = in.readSome();
            if (result == probe::LineReader::ReadResult::Error && errno == ECONNRESET)
                result = probe::LineReader::ReadResult::EndOfFile;
            if (result == probe::LineReader::ReadResult::Error)
                return formatString("tolvane-probe could not be read: %s", std::strerror(errno));
            std::string line;
            while (in.takeLine(line)) {
                if (auto problem = handle(line)) return problem;
                if (done_) return std::nullopt;
            }
            lastHeard = Clock::now();
            if (in.overlong()) return std::string("tolvane-probe sent an overlong line");
            if (result == probe::LineReader::ReadResult::EndOfFile) return std::nullopt;
        }
    }

    bool done() const { return done_; }
    const std::optional<std::string>& refused() const { return refused_; }
    const std::optional<std::string>& failed() const { return failed_; }

private:
    std::optional<std::string> handle(const std::string& line) {
        try {
            const probe::BatchLine b = probe::splitBatchLine(line, static_cast<std::uint32_t>(sent_.size()));
            switch (b.kind) {
                case probe::BatchLine::Kind::Done: done_ = true; return std::nullopt;
                case probe::BatchLine::Kind::Deferred: {
                    SentServer& s = sent_[b.index];
                    if (s.ended || s.walkOpen) return std::string("tolvane-probe deferred a server it had tested");
                    s.deferred = s.ended = true;
                    return std::nullopt;
                }
                case probe::BatchLine::Kind::Ended: {
                    SentServer& s = sent_[b.index];
                    if (s.ended) return std::string("tolvane-probe ended a server twice");
                    s.ended = true;
                    sinks_.serverEnded(s.index, s.failed.value_or(""));
                    return std::nullopt;
                }
                case probe::BatchLine::Kind::Server: return serverLine(sent_[b.index], b.rest);
                case probe::BatchLine::Kind::Other: break;
            }
            probe::HelperLine whole = probe::dispatchLine(b.rest, nobody_);
            if (whole.kind == probe::HelperLineKind::Refused) refused_ = whole.text;
            else if (whole.kind == probe::HelperLineKind::Failed) failed_ = whole.text;
            else return formatString("tolvane-probe sent a line of no server ('%s')", line.substr(0, 40).c_str());
            return std::nullopt;
        } catch (const probe::ProtocolError& e) {
            return formatString("tolvane-probe sent an unreadable line (%s)", e.what());
        }
    }

    std::optional<std::string> serverLine(SentServer& s, std::string_view rest) {
        if (s.ended) return std::string("tolvane-probe reported for a server that had ended");
        ITraceOutput& sink = sinks_.server(s.index);
        const probe::HelperLine decoded = probe::dispatchLine(rest, sink);
        switch (decoded.kind) {
            case probe::HelperLineKind::TraceStarted:
                s.walkOpen = true;
                s.results = 0;
                break;
            case probe::HelperLineKind::HopReply:
            case probe::HelperLineKind::HopMessage:
            case probe::HelperLineKind::ProbeTimedOut:
            case probe::HelperLineKind::DestinationReply:
            case probe::HelperLineKind::HopProblem: ++s.results; break;
            case probe::HelperLineKind::TraceFinished: s.walkOpen = false; break;
            case probe::HelperLineKind::Notify:
                sink.userMessage(decoded.text);
                process_.sendLine(std::string(probe::kAckLine));
                break;
            case probe::HelperLineKind::Failed: s.failed = decoded.text; break;
            case probe::HelperLineKind::Refused: return std::string("tolvane-probe refused a server in the run");
            default: break;
        }
        return std::nullopt;
    }

    HelperProcess& process_;
    ServerTestSinks& sinks_;
    std::vector<SentServer>& sent_;
    const std::chrono::milliseconds silenceLimit_;
    NullTraceOutput nobody_;  // lines that belong to no server (refused, failed) make no call
    bool done_ = false;
    std::optional<std::string> refused_;
    std::optional<std::string> failed_;
};

// Ends every server the helper left unfinished with the problem's text. A
// server whose probes all have their results keeps them: its walk ends as the
// helper would have ended it, with no problem added.
void endUnfinished(std::vector<SentServer>& sent, ServerTestSinks& sinks, const std::string& problem) {
    for (SentServer& s : sent) {
        if (s.ended) continue;
        if (s.allResultsIn() && !s.failed) {
            const net::InetAddress destination(s.request.host.c_str(), static_cast<std::uint16_t>(s.request.firstPort));
            sinks.server(s.index).traceFinished(destination);
            s.walkOpen = false;
            s.ended = true;
            sinks.serverEnded(s.index, {});
            continue;
        }
        if (s.walkOpen) sinks.server(s.index).hopProblem(net::InetAddress(), problem, ProbeProblem{-1, -1, problem});
        s.ended = true;
        sinks.serverEnded(s.index, problem);
    }
}

}  // namespace

void runServerTestsThroughHelper(std::vector<TraceRequest>& requests, ServerTestSinks& sinks, std::size_t atOnce,
                                 const std::string& helperPath) {
    // Names are resolved here, without any privilege; the helper takes numbers only.
    std::vector<SentServer> pending;
    const std::vector<net::LocalSubnet> subnets = net::localSubnets();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        try {
            const net::InetAddress destination = resolveDestination(requests[i]);
            // Refused here, this server alone; the helper would refuse the whole batch.
            if (auto problem = net::destinationProblemOnThisHost(destination, !requests[i].interfaceName.empty(), subnets)) {
                sinks.serverEnded(i, *problem);
                continue;
            }
            SentServer server;
            server.index = i;
            server.request = requests[i];
            server.request.host = destination.toString();
            server.request.firstPort = server.request.lastPort = destination.getPort();
            server.request.portRangeGiven = false;
            pending.push_back(std::move(server));
        } catch (const net::SocketException& e) {
            sinks.serverEnded(i, hostFailureText(e, requests[i].host));
        }
    }
    const auto atOnceSent =
        static_cast<std::uint32_t>(std::clamp<std::size_t>(atOnce, kFewestServersAtOnce, kMostServersAtOnce));
    // One helper per turn: each tests what its first capture's adapter reaches
    // and hands back the rest; a list longer than one batch goes in turns too.
    while (!pending.empty()) {
        const std::size_t n = std::min<std::size_t>(probe::kMaxBatchRequests, pending.size());
        std::vector<SentServer> part(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
        if (sinks.isStopRequested()) {
            for (const SentServer& s : part) sinks.serverEnded(s.index, {});
            continue;
        }
        auto process = std::make_unique<HelperProcess>();
        std::string error;
        if (!process->start(helperPath, error)) {
            endUnfinished(part, sinks, "tolvane-probe could not be started (" + helperPath + "): " + error);
            continue;
        }
        process->sendLine(probe::encodeBatchHeader({static_cast<std::uint32_t>(n), atOnceSent}));
        std::uint32_t longestWait = 0;
        for (const SentServer& s : part) {
            process->sendLine(probe::encodeRequest(s.request));
            longestWait = std::max(longestWait, s.request.timeoutMs);
        }
        BatchExchange exchange(*process, sinks, part, longestWait);
        std::optional<std::string> problem = exchange.exchange();
        std::vector<SentServer> handedBack;
        for (const SentServer& s : part)
            if (s.deferred) {
                SentServer again = s;
                again.deferred = again.ended = false;
                handedBack.push_back(std::move(again));
            }
        pending.insert(pending.begin(), handedBack.begin(), handedBack.end());
        if (exchange.done() && !problem) {
            // The helper closes its captures after "done": it is reaped off this clock.
            std::thread([p = std::move(process)]() mutable { p->reap(kExitGraceMs); }).detach();
            endUnfinished(part, sinks, "tolvane-probe ended the run without ending every server");
            continue;
        }
        if (problem) process->kill();
        process->closeChannel();
        bool killed = false;
        const int status = process->reap(kExitGraceMs, &killed);
        if (!problem && exchange.refused()) problem = "tolvane-probe refused the request: " + *exchange.refused();
        if (!problem && exchange.failed()) problem = *exchange.failed();
        if (!problem)
            problem = "tolvane-probe " + (killed ? std::string("did not exit and was killed") : describeWaitStatus(status));
        endUnfinished(part, sinks, *problem);
        // A helper in trouble takes the rest with it rather than start again and again.
        endUnfinished(pending, sinks, *problem);
        pending.clear();
    }
    sinks.runEnded();
}
