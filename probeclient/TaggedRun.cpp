#include "probeclient/TaggedRun.h"

#include <algorithm>
#include <deque>

#include <poll.h>

#include "net/TextHelpers.h"
#include "probeclient/HelperTimings.h"
#include "trace/TCPTraceThread.h"

using namespace helper_timing;
using Clock = std::chrono::steady_clock;

TaggedRun::TaggedRun(HelperConversation& conversation, probe::Tag tag, PendingRun& pending, ITraceOutput& output,
                     std::uint32_t probeTimeoutMs)
    : conversation_(conversation),
      tag_(tag),
      pending_(pending),
      output_(output),
      silenceLimit_(std::chrono::milliseconds(std::int64_t{kSilentProbes} * probeTimeoutMs + kSilenceSlackMs)) {}

TaggedRun::End TaggedRun::exchange() {
    bool stopping = false;  // a stop sent and its grace running
    Clock::time_point stopDeadline{};
    Clock::time_point lastHeard = Clock::now();
    for (;;) {
        if (!stopSent_ && output_.isStopRequested()) {
            stopSent_ = true;
            conversation_.send(tag_, probe::kStopLine);
            stopDeadline = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
            stopping = true;
        }
        std::deque<std::string> lines;
        std::optional<std::string> gone;
        bool quietly = false;
        {
            std::lock_guard lock(pending_.mutex);
            pending_.drain();
            lines.swap(pending_.lines);
            if (lines.empty() && pending_.gone) {
                gone = pending_.goneProblem;
                quietly = pending_.goneQuietly;
            }
        }
        for (const std::string& line : lines) {
            if (auto end = handle(line)) return *end;
            lastHeard = Clock::now();
        }
        if (gone) fail(*gone, quietly);
        if (!lines.empty()) continue;
        if (!killAsked_ && stopping && Clock::now() >= stopDeadline) killHelper("tolvane-probe did not stop and was killed");
        if (!killAsked_ && runBegun_ && Clock::now() - lastHeard >= silenceLimit_)
            killHelper(formatString("tolvane-probe reported nothing for %lld ms and was killed",
                                    static_cast<long long>(silenceLimit_.count())));
        const auto msUntil = [](Clock::time_point t) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count() + 1;
        };
        long long timeout = 1 << 30;
        // Once the helper is being killed, only its end is awaited.
        if (killAsked_) timeout = 1 << 30;
        else if (stopping) timeout = msUntil(stopDeadline);
        else if (runBegun_) timeout = msUntil(lastHeard + silenceLimit_);
        if (!stopSent_ && output_.stopDescriptor() < 0) timeout = std::min<long long>(timeout, kStopLookMs);
        pollfd p[2] = {{pending_.wake, POLLIN, 0}, {stopSent_ ? -1 : output_.stopDescriptor(), POLLIN, 0}};
        (void)::poll(p, 2, static_cast<int>(std::clamp<long long>(timeout, 1, 1 << 30)));
    }
}

std::optional<TaggedRun::End> TaggedRun::handle(const std::string& line) {
    if (line == probe::kEndedWord) {
        if (refused_) throw TraceRunFailure("tolvane-probe refused the request: " + *refused_);
        if (failed_) throw TraceRunFailure(*failed_);
        // A walk may end without traceFinished (a capture that could not open): as a lone run's.
        return End::Ended;
    }
    if (line == probe::kDeferredWord) {
        if (runBegun_) {
            killHelper("tolvane-probe handed back a request it had begun");
            fail("tolvane-probe handed back a request it had begun", false);
        }
        deferred_ = true;
        return std::nullopt;
    }
    if (deferred_) {
        // "ended" follows "deferred" and nothing else.
        killHelper("tolvane-probe reported for a request it had handed back");
        fail("tolvane-probe reported for a request it had handed back", false);
    }
    probe::HelperLine decoded;
    try {
        decoded = probe::dispatchLine(line, output_);
    } catch (const probe::ProtocolError& e) {
        const std::string problem = formatString("tolvane-probe sent an unreadable line (%s)", e.what());
        killHelper(problem);
        fail(problem, false);
    }
    switch (decoded.kind) {
        case probe::HelperLineKind::TraceStarted: walkOpen_ = runBegun_ = true; break;
        case probe::HelperLineKind::TraceFinished: walkOpen_ = false; break;
        case probe::HelperLineKind::Notify:
            output_.userMessage(decoded.text);
            conversation_.send(tag_, probe::kAckLine);
            break;
        case probe::HelperLineKind::Failed: failed_ = decoded.text; break;
        case probe::HelperLineKind::Refused: refused_ = decoded.text; break;
        default: break;
    }
    return std::nullopt;
}

void TaggedRun::killHelper(std::string problem) {
    killAsked_ = true;
    conversation_.fail(std::move(problem));
}

void TaggedRun::fail(const std::string& problem, bool quietly) {
    if (walkOpen_ && !quietly) output_.hopProblem(net::InetAddress(), problem, ProbeProblem{-1, -1, problem});
    throw TraceRunFailure(problem);
}
