// How the command line checks the texts its options take: the settings
// dialog's ranges with its messages, -w's seconds, a port given apart from its
// host, and CLI11's own complaints said in the program's words.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "cli/CliArguments.h"
#include "settings/TraceSettings.h"
#include "trace/FastProbes.h"
#include "trace/MultipathRule.h"

namespace cli {

// --cycles and --count: rounds, checked with the same messages.
inline constexpr traceSettings::Setting kRounds{1, {1, kMaxRounds}};

// -N: probes in flight. A fast trace keeps a fixed window of them, so more
// than that window is never in flight.
inline constexpr traceSettings::Setting kInFlight{1, {1, static_cast<int>(FastProbes::kWindow)}};
// --confidence: the multipath trace's confidence, per cent.
inline constexpr traceSettings::Setting kConfidence{static_cast<int>(multipath::kDefaultConfidence),
                                                   {static_cast<int>(multipath::kMinConfidence),
                                                    static_cast<int>(multipath::kMaxConfidence)}};

// The settings dialog's own messages, so the command line refuses what it
// refuses: empty, or "Enter an integer ...".
std::string rangeProblem(const std::string& text, const traceSettings::Setting& setting);

// A validator with rangeProblem's messages.
CLI::Validator settingCheck(const traceSettings::Setting& setting);

// -w: seconds as the peers take them, a plain decimal ("2", "0.5", ".25"),
// rounded to the millisecond; none for a text that is no such number.
std::optional<int> secondsToMs(const std::string& text);

// A validator that holds -w's seconds to the range of --wait.
CLI::Validator secondsCheck();

// A host and a port given apart (-p PORT, trace's HOST PORT) as one target
// text; throws UsageError when host names its port already.
std::string joinedTarget(const std::string& host, const std::string& port, const std::string& from);

// Digits only: trace HOST PORT's PORT.
bool isNumber(const std::string& text);

// trace HOST WORD: the word could be HOST's service (HOST names no port, WORD
// is a bare word, no host or address form), or a second target.
bool mayBeHostPort(const std::string& host, const std::string& word);

// CLI11's own words for the two mistakes it reports itself, said as the rest
// of the program says things.
std::string plainMessage(const std::string& text);

}  // namespace cli
