// How a walk turns one probe's outcome into its report to the sink, and what
// the outcome does to the walk (the hop ends, the port's walk ends, the
// capture is gone). The paced walk of runTrace and the walks of
// runServerTests report through this one table.
//
//   WalkProbeState state;                           // per walk; replyAddress cleared per hop
//   if (!reportProbeOutcome(outcome, k, icmp, request, sink, openCaptureReason, state)) ...capture gone
#pragma once

#include <cstdint>
#include <string>

#include "net/InetAddress.h"
#include "trace/ITraceOutput.h"
#include "trace/ProbeExchange.h"
#include "trace/QuoteChanges.h"
#include "trace/TraceRequest.h"

struct WalkProbeState {
    net::InetAddress replyAddress;  // who answered the current hop; 0.0.0.0 until someone does
    std::uint32_t rttMs = 0;        // of the last probe that measured one, ms
    std::int64_t rttUs = -1;        // of the last probe, from the capture's time stamps, µs; -1 when none
    AnswerMarks marks;              // of the last probe's answer; read only when looking for middleboxes
    bool hopDone = false;
    bool portDone = false;
    bool captureFailed = false;
    std::string captureReason;  // said to the user when the capture failed
};

// Reports probe k's outcome; false when the capture is gone and the hop must
// end at once. openCaptureReason: why the interface could not be opened, when
// that is the cause of a failed send.
bool reportProbeOutcome(ProbeOutcome outcome, std::uint32_t k, ProbeProblem icmp, const TraceRequest& request,
                        ITraceOutput& output, const std::string& openCaptureReason, WalkProbeState& state);
