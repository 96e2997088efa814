// The ranges of the trace settings, as the settings dialog and the command line
// check user input, and as tolvane-probe checks the requests it is sent. Plain
// constants, so that the engine side and the helper share them without Qt.
//
//     if (!traceSettings::kMaxHops.contains(v)) refuse(...);
#pragma once

namespace traceSettings {

// An inclusive, signed range as the dialog checks it.
struct Range {
    int min;
    int max;
    constexpr bool contains(long long value) const { return value >= min && value <= max; }
};

struct Setting {
    int defaultValue;
    Range range;
    constexpr bool contains(long long value) const { return range.contains(value); }
};

inline constexpr Setting kMaxHops{30, {1, 255}};             // hopCount
inline constexpr Setting kProbesPerHop{3, {1, 10}};          // probesPerHop
inline constexpr Setting kReferenceTimeMs{250, {10, 5000}};  // referenceTimeMs, ms
inline constexpr Setting kFirstTtl{1, {1, 255}};             // firstTtl of a trace
inline constexpr Setting kProbeWaitMs{1000, {100, 10000}};   // timeoutMs, ms, port tests and traces
inline constexpr Setting kServersAtOnce{1, {1, 64}};         // port tests of a list under way together
inline constexpr Setting kQuickRate{5000, {1, 1000000}};     // sendRate, probes a second of a quick test

}  // namespace traceSettings
