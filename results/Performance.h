// The performance value: a round-trip time rated as a percentage of the
// reference time (the "SlowResponseTime" trace setting), the number the
// performance bar draws.
//
// A reference time of 0 can only come from a stored setting that was never
// validated. Rating against it would divide by zero, so it means "no rating":
// the functions return no value and the cell text is empty (the bar column then
// draws nothing), for server rows and hop rows alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace results {

// Server row: mean ÷ reference × 100 in double precision, in that order,
// truncated toward zero (29 ms against 100 ms gives 28, since 0.29 × 100 is
// 28.999… in binary floating point).
std::optional<long> serverPerformance(std::int64_t meanMs, std::uint32_t referenceTimeMs);

// Hop row: ((mean ÷ b) × (b ÷ reference)) × 100 with b the baseline's integer
// value, each quotient rounded to double before the product, truncated toward
// zero (35 ms, baseline 25, reference 250 gives 13). A baseline that is empty or
// "0" rates every hop 0.
std::optional<long> hopPerformance(std::int64_t meanMs, const std::string& baseline,
                                   std::uint32_t referenceTimeMs);

// The cell text: "%ld" of the value, empty when there is no value.
std::string performanceText(const std::optional<long>& value);

// The baseline a trace is rated against: the server's port-test time text, or the
// reference time ("%ld") when that text is empty or its leading integer is 0
// (such as "*", which a failed port test leaves).
std::string normaliseBaseline(const std::string& portTestRtt, std::uint32_t referenceTimeMs);

}  // namespace results
