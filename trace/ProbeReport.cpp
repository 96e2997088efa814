#include "trace/ProbeReport.h"

#include <algorithm>

#include "trace/IcmpText.h"
#include "trace/TraceRun.h"

namespace {

const char* const kRedirect = "ICMP REDIRECT received";

void reportRoundTrip(ITraceOutput& output, std::uint32_t k, std::int64_t rttUs) {
    if (rttUs >= 0) output.probeRoundTrip(k, static_cast<std::uint32_t>(std::min<std::int64_t>(rttUs, 0xFFFFFFFF)));
}

// Before the answer's own report, as its round trip is.
void reportMarks(ITraceOutput& output, std::uint32_t k, const TraceRequest& request, const AnswerMarks& marks) {
    if (!request.middleboxes || marks.replyTtl < 0) return;
    std::string changes;
    for (const std::string& change : marks.changes) changes += (changes.empty() ? "" : "; ") + change;
    output.probeMarks(k, static_cast<std::uint32_t>(marks.replyTtl), changes);
}

}  // namespace

bool reportProbeOutcome(ProbeOutcome outcome, std::uint32_t k, ProbeProblem icmp, const TraceRequest& request,
                        ITraceOutput& output, const std::string& openCaptureReason, WalkProbeState& s) {
    // A port test sends all its probes even after the answer (for the mean);
    // a trace ends at the destination's first answer.
    const bool endHopAtDestination = request.hopCount > 1;
    switch (outcome) {
        case ProbeOutcome::TimedOut: output.probeTimedOut(k); break;
        case ProbeOutcome::NoReply:
            // Only a stop ends a probe before its deadline without an answer:
            // the probe was stopped, and nobody said there is no route.
            s.portDone = s.hopDone = true;
            break;
        case ProbeOutcome::Unreachable:
        case ProbeOutcome::Redirect:
            // A fast trace's probes know the outcome but not the message's code.
            if (icmp.icmpType < 0)
                icmp.icmpType = outcome == ProbeOutcome::Unreachable ? (s.replyAddress.isIpv6() ? 1 : 3) : 5;
            icmp.reason = icmpReasonText(s.replyAddress, icmp.icmpType, icmp.icmpCode);
            reportMarks(output, k, request, s.marks);
            output.hopProblem(s.replyAddress, outcome == ProbeOutcome::Unreachable ? kNoRouteText : kRedirect, icmp);
            s.portDone = s.hopDone = true;
            break;
        case ProbeOutcome::Reset:
        case ProbeOutcome::SynAck:
            reportRoundTrip(output, k, s.rttUs);
            reportMarks(output, k, request, s.marks);
            output.destinationReply(s.replyAddress, k, s.rttMs, outcome == ProbeOutcome::SynAck);
            s.portDone = true;
            s.hopDone = endHopAtDestination;
            break;
        case ProbeOutcome::SendFailed:
        case ProbeOutcome::ReadFailed: {
            std::string reason = openCaptureReason;
            if (reason.empty())
                reason = outcome == ProbeOutcome::SendFailed ? "the capture could not send the probe"
                                                             : "the capture failed while waiting for the answer";
            s.captureReason = reason;
            output.hopProblem(s.replyAddress, kCaptureFailedText, ProbeProblem{-1, -1, std::move(reason)});
            s.captureFailed = s.portDone = true;
            return false;
        }
        case ProbeOutcome::TimeExceeded:
        case ProbeOutcome::SourceQuench:
            reportRoundTrip(output, k, s.rttUs);
            reportMarks(output, k, request, s.marks);
            output.hopReply(s.replyAddress, s.rttMs, k);
            break;
    }
    return true;
}
