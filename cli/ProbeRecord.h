// One probe's result as the JSON output lists it: what answered, from where,
// how fast, and the event's own text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/JsonWriter.h"
#include "trace/GUITraceEvent.h"

namespace cli {

struct ProbeRecord {
    std::string outcome;                 // "reply", "timeout", "open", "closed" or "message"
    std::optional<std::string> address;  // dotted; none for a timeout or a message
    std::optional<std::int64_t> rttMs;   // none for a timeout or a message
    std::optional<std::int64_t> rttUs;   // from the kernel's time stamps; none when not measured
    std::string text;                    // the event's text (" 12 ms", "*", "NO ROUTE", …)
};

// Kinds 0 to 4 are probe results; every other kind gives no record.
std::optional<ProbeRecord> probeRecordOf(const GUITraceEvent& event);

void writeProbe(JsonWriter& json, const ProbeRecord& probe);

}  // namespace cli
