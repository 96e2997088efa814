// One probe's result as the JSON output lists it: what answered, from where,
// how fast, and the event's own text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "results/JsonWriter.h"
#include "trace/GUITraceEvent.h"

namespace results {

struct ProbeRecord {
    std::string outcome;                 // "reply", "timeout", "open", "closed" or "message"
    std::optional<std::string> address;  // dotted; none for a timeout, the sender for a message
    std::optional<std::int64_t> rttMs;   // none for a timeout or a message
    std::optional<std::int64_t> rttUs;   // from the kernel's time stamps; none when not measured
    std::string text;                    // the event's text (" 12 ms", "*", "NO ROUTE", …)
    bool message = false;                // a message: the fields below are written
    std::optional<std::string> reason;   // why, in words
    std::optional<std::int64_t> icmpType;  // of the ICMP message that said so
    std::optional<std::int64_t> icmpCode;
    std::optional<std::string> sender;   // who sent that message, dotted
};

// Kinds 0 to 4 are probe results; every other kind gives no record.
std::optional<ProbeRecord> probeRecordOf(const GUITraceEvent& event);

// A message saying that the capture could not be used.
bool isCaptureFailure(const GUITraceEvent& event);

void writeProbe(JsonWriter& json, const ProbeRecord& probe);

}  // namespace results
