// One probe of the walk as sent, and what became of it; and the table of a
// capture's probes in flight, by the identity their answers carry back.
#pragma once

#include <cstdint>

#include "base/MillisecondTimer.h"
#include "net/InetAddress.h"
#include "trace/ProbeExchange.h"
#include "trace/ProbeWalk.h"
#include "trace/QuoteChanges.h"

class DestinationWalk;

struct ProbeSlot {
    DestinationWalk* walk = nullptr;
    ProbePacket packet;
    std::uint32_t ttl = 0;
    MillisecondTimer timer{0};
    std::int64_t sentUs = 0;
    bool sent = false;
    bool done = false;
    bool registered = false;  // in its capture's table of probes in flight
    ProbeOutcome outcome = ProbeOutcome::NoReply;
    net::InetAddress from;
    std::uint32_t rttMs = 0;
    std::int64_t rttUs = -1;
    ProbeProblem icmp;
    AnswerMarks marks;  // read only when the walk looks for middleboxes
};

// Puts slot in capture's table (it awaits its answer there)...
void enlist(WalkCapture& capture, ProbeSlot& slot);
// ...and takes it out again; a slot not in the table is left alone.
void retire(WalkCapture& capture, ProbeSlot& slot);
