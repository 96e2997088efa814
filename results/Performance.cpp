#include "results/Performance.h"

#include <cmath>
#include <limits>

#include "net/TextHelpers.h"
#include "results/CellText.h"

namespace results {

namespace {

// Truncation toward zero of a finite value that fits in long; anything else has
// no meaningful rating (converting it would be undefined).
std::optional<long> truncated(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double t = std::trunc(value);
    if (t < static_cast<double>(std::numeric_limits<long>::min()) ||
        t >= static_cast<double>(std::numeric_limits<long>::max()))
        return std::nullopt;
    return static_cast<long>(t);
}

}  // namespace

std::optional<long> serverPerformance(std::int64_t meanMs, std::uint32_t referenceTimeMs) {
    if (referenceTimeMs == 0) return std::nullopt;
    const double quotient = static_cast<double>(meanMs) / static_cast<double>(referenceTimeMs);
    return truncated(quotient * 100.0);
}

std::optional<long> hopPerformance(std::int64_t meanMs, const std::string& baseline,
                                   std::uint32_t referenceTimeMs) {
    if (referenceTimeMs == 0) return std::nullopt;
    if (baseline.empty() || baseline == "0") return 0L;
    const double b = static_cast<double>(leadingInteger(baseline));
    const double r = static_cast<double>(referenceTimeMs);
    // Two quotients, each rounded to double, then the product: the rounding is
    // part of the value users compare (35/25 × 25/250 × 100 is 13.999…, shown 13).
    const double meanOverBaseline = static_cast<double>(meanMs) / b;
    const double baselineOverReference = b / r;
    return truncated((meanOverBaseline * baselineOverReference) * 100.0);
}

std::string performanceText(const std::optional<long>& value) {
    return value ? formatString("%ld", *value) : std::string();
}

std::string normaliseBaseline(const std::string& portTestRtt, std::uint32_t referenceTimeMs) {
    if (portTestRtt.empty() || portTestRtt == "0" || leadingInteger(portTestRtt) == 0)
        return formatString("%ld", static_cast<long>(referenceTimeMs));
    return portTestRtt;
}

}  // namespace results
