#include "results/ProbeRecord.h"

#include "net/InetAddress.h"
#include "trace/TraceRun.h"

namespace results {

std::optional<ProbeRecord> probeRecordOf(const GUITraceEvent& event) {
    ProbeRecord r;
    r.text = event.text;
    const auto timed = [&](const char* outcome) {
        r.outcome = outcome;
        r.address = event.address.toString();
        r.rttMs = event.rttMs;
        if (event.rttUs >= 0) r.rttUs = event.rttUs;
    };
    switch (event.kind) {
    case EventKind::ProbeTimedOut:
        r.outcome = "timeout";
        break;
    case EventKind::HopReply:
        timed("reply");
        break;
    case EventKind::PortOpen:
        timed("open");
        break;
    case EventKind::PortClosed:
        timed("closed");
        break;
    case EventKind::Message:
        r.outcome = "message";
        r.message = true;
        if (!event.address.isEmpty()) r.address = r.sender = event.address.toString();
        if (!event.reason.empty()) r.reason = event.reason;
        if (event.icmpType >= 0) r.icmpType = event.icmpType;
        if (event.icmpCode >= 0) r.icmpCode = event.icmpCode;
        break;
    default:
        return std::nullopt;
    }
    return r;
}

void writeProbe(JsonWriter& json, const ProbeRecord& probe) {
    json.beginObject();
    json.key("outcome");
    json.value(probe.outcome);
    json.key("address");
    json.optionalValue(probe.address);
    json.key("rtt_ms");
    json.optionalValue(probe.rttMs);
    json.key("rtt_us");
    json.optionalValue(probe.rttUs);
    json.key("text");
    json.value(probe.text);
    if (probe.message) {
        json.key("reason");
        json.optionalValue(probe.reason);
        json.key("icmp_type");
        json.optionalValue(probe.icmpType);
        json.key("icmp_code");
        json.optionalValue(probe.icmpCode);
        json.key("sender");
        json.optionalValue(probe.sender);
    }
    json.endObject();
}

bool isCaptureFailure(const GUITraceEvent& event) {
    return event.kind == EventKind::Message && event.text == kCaptureFailedText;
}

}  // namespace results
