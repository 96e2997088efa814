#include "probeclient/ProbeHelperRunner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/AddressRules.h"
#include "net/TextHelpers.h"
#include "probeclient/HelperProcess.h"
#include "probeclient/HelperTimings.h"
#include "probeprotocol/LineReader.h"
#include "probeprotocol/ProbeProtocol.h"
#include "trace/TraceRun.h"

namespace {

using namespace helper_timing;

using Clock = std::chrono::steady_clock;

bool isExecutable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Everything one run through the helper learns, and what it makes of it at the end.
class HelperSession {
public:
    HelperSession(HelperProcess& process, ITraceOutput& output, std::uint32_t probeTimeoutMs)
        : process_(process),
          output_(output),
          silenceLimit_(std::chrono::milliseconds(std::int64_t{kSilentProbes} * probeTimeoutMs + kSilenceSlackMs)) {}

    void exchange() {
        probe::LineReader in(process_.fd(), probe::kMaxLineLength);
        std::optional<Clock::time_point> stopDeadline;
        // Before the run begins the helper opens its capture and asks ARP, whose own time-outs bound it.
        Clock::time_point lastHeard = Clock::now();
        for (;;) {
            if (!stopSent_ && output_.isStopRequested()) {
                stopSent_ = true;
                process_.sendLine(std::string(probe::kStopLine));
                stopDeadline = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
            }
            if (stopDeadline && Clock::now() >= *stopDeadline) {
                fail("tolvane-probe did not stop and was killed");
                return;
            }
            // One wait on the helper's output and the sink's stop, until the next
            // deadline: the silence limit, or the grace of a stop already sent.
            pollfd p[2] = {{process_.fd(), POLLIN, 0}, {stopSent_ ? -1 : output_.stopDescriptor(), POLLIN, 0}};
            long long timeout = 1 << 30;
            const auto msUntil = [](Clock::time_point t) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count() + 1;
            };
            if (stopDeadline) timeout = msUntil(*stopDeadline);
            else if (runBegun_) timeout = msUntil(lastHeard + silenceLimit_);
            // A sink without a stop descriptor has its stop flag looked at now and then.
            if (!stopSent_ && output_.stopDescriptor() < 0) timeout = std::min<long long>(timeout, kStopLookMs);
            int ready = ::poll(p, 2, static_cast<int>(std::clamp<long long>(timeout, 1, 1 << 30)));
            if (ready > 0 && (p[0].revents & (POLLIN | POLLERR | POLLHUP)) == 0) ready = 0;  // only the stop
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) {
                fail(formatString("tolvane-probe could not be read: %s", std::strerror(errno)));
                return;
            }
            if (ready == 0) {
                // Judged only when nothing waits, so a front end that was itself held up blames no one.
                if (runBegun_ && Clock::now() - lastHeard >= silenceLimit_) {
                    fail(formatString("tolvane-probe reported nothing for %lld ms and was killed",
                                      static_cast<long long>(silenceLimit_.count())));
                    return;
                }
                continue;
            }
            auto result = in.readSome();
            // A helper that ends without reading all we sent (it refused before
            // reading its request, or exited with our last "stop" unread after its
            // run had ended) resets the socket once its lines are read: that is
            // its end, and its exit status says the rest.
            if (result == probe::LineReader::ReadResult::Error && errno == ECONNRESET)
                result = probe::LineReader::ReadResult::EndOfFile;
            if (result == probe::LineReader::ReadResult::Error) {
                fail(formatString("tolvane-probe could not be read: %s", std::strerror(errno)));
                return;
            }
            std::string line;
            while (in.takeLine(line))
                if (!handle(line)) return;
            // Counted from here: the front end's own handling (a message box) is not the helper's silence.
            lastHeard = Clock::now();
            if (in.overlong()) {
                fail("tolvane-probe sent an overlong line");
                return;
            }
            if (result == probe::LineReader::ReadResult::EndOfFile) {
                if (in.hasPartialLine()) unfinishedLine_ = true;
                return;
            }
        }
    }

    // Reaps the helper and decides how the run ended; throws TraceRunFailure.
    void finish() {
        if (problem_) process_.kill();
        process_.closeChannel();
        if (!problem_ && runEnded_ && !unfinishedLine_ && !failed_ && !refused_) {
            // It said its run is over and ended its output: every result is in,
            // and what is left is the kernel closing its capture. Nobody waits for that.
            process_.reapAside(kExitGraceMs);
            return;
        }
        bool killed = false;
        const int status = process_.reap(kExitGraceMs, &killed);
        if (killed) fail("tolvane-probe did not exit and was killed");
        if (!problem_) problem_ = verdict(status);
        if (!problem_) return;
        if (walkOpen_ && reportInWalk_) output_.hopProblem(net::InetAddress(), *problem_, ProbeProblem{-1, -1, *problem_});
        throw TraceRunFailure(*problem_);
    }

private:
    bool handle(const std::string& line) {
        if (runEnded_) {
            fail("tolvane-probe reported after the end of its run");
            return false;
        }
        probe::HelperLine decoded;
        try {
            decoded = probe::dispatchLine(line, output_);
        } catch (const probe::ProtocolError& e) {
            fail(formatString("tolvane-probe sent an unreadable line (%s)", e.what()));
            return false;
        }
        switch (decoded.kind) {
            case probe::HelperLineKind::TraceStarted: walkOpen_ = runBegun_ = true; break;
            case probe::HelperLineKind::TraceFinished: walkOpen_ = false; break;
            case probe::HelperLineKind::Notify:
                // The helper waits, as an in-process worker waits for the user; a stop
                // releases the wait, and the loop then passes the stop on.
                output_.userMessage(decoded.text);
                process_.sendLine(std::string(probe::kAckLine));
                break;
            case probe::HelperLineKind::Failed: failed_ = decoded.text; break;
            case probe::HelperLineKind::Refused: refused_ = decoded.text; break;
            case probe::HelperLineKind::RunEnded: runEnded_ = true; break;
            default: break;
        }
        return true;
    }

    void fail(std::string problem) {
        if (!problem_) problem_ = std::move(problem);
    }

    std::optional<std::string> verdict(int status) {
        const bool exited = WIFEXITED(status);
        const int code = exited ? WEXITSTATUS(status) : -1;
        if (refused_ && code == kExitRefused) return "tolvane-probe refused the request: " + *refused_;
        // A run that ended by an error ends as it would in this process: quietly,
        // with the error's own text for whoever asks.
        if (failed_ && code == kExitFailed) {
            reportInWalk_ = false;
            return *failed_;
        }
        if (exited && code == 0 && !refused_ && !failed_) {
            if (unfinishedLine_) return "tolvane-probe ended in the middle of a line";
            return std::nullopt;
        }
        return "tolvane-probe " + describeWaitStatus(status);
    }

    HelperProcess& process_;
    ITraceOutput& output_;
    bool stopSent_ = false;
    const std::chrono::milliseconds silenceLimit_;
    bool runBegun_ = false;      // the first traceStarted seen
    bool walkOpen_ = false;      // traceStarted seen, its traceFinished not yet
    bool reportInWalk_ = true;   // a problem becomes a hopMessage when a walk is open
    bool unfinishedLine_ = false;
    bool runEnded_ = false;      // "runEnded" seen: nothing may follow
    std::optional<std::string> failed_;
    std::optional<std::string> refused_;
    std::optional<std::string> problem_;
};

}  // namespace

ProbeHelperRunner::ProbeHelperRunner() : helperPath_(findProbeHelper()) {}

void ProbeHelperRunner::run(TraceRequest& request, ITraceOutput& output) {
    // The helper takes numeric addresses only: names are resolved here, without
    // any privilege, and one that does not resolve ends the run (as in process)
    // before a helper is started. The thread's copy keeps the name, so a rerun
    // resolves it again.
    const net::InetAddress destination = resolveDestination(request);
    if (auto problem = net::destinationProblemOnThisHost(destination, !request.interfaceName.empty()))
        throw TraceRunFailure(*problem);
    TraceRequest sent = request;
    sent.host = destination.toString();

    HelperProcess process;
    std::string error;
    if (!process.start(helperPath_, error))
        throw TraceRunFailure("tolvane-probe could not be started (" + helperPath_ + "): " + error);
    // A helper that died at once shows in what it leaves on its output and in its exit status.
    process.sendLine(probe::encodeRequest(sent));
    HelperSession session(process, output, request.timeoutMs);
    session.exchange();
    session.finish();
}

std::string findProbeHelper() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return kProbeHelperName;
    const std::string exe(self, static_cast<std::size_t>(n));
    const std::string folder = exe.substr(0, exe.rfind('/') + 1);
    const std::string beside = folder + kProbeHelperName;
    if (isExecutable(beside)) return beside;
    const std::string buildTree = folder + "../probe/" + kProbeHelperName;
    if (isExecutable(buildTree)) return buildTree;
    return beside;
}
