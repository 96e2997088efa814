#include "results/StatisticsCells.h"

namespace results {

StatisticsCells statisticsCells(const ProbeStatistics& s, bool rateLimited) {
    StatisticsCells c;
    if (s.sent() == 0) return c;
    const bool us = s.usesMicroseconds();
    const auto ms = [us](std::optional<std::int64_t> v) {
        return millisecondsText(v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt, us);
    };
    c.sent = std::to_string(s.sent());
    c.answered = std::to_string(s.answered());
    c.loss = lossText(s);
    if (rateLimited) c.loss += kRateLimitMarker;
    c.last = ms(s.last());
    c.best = ms(s.best());
    c.worst = ms(s.worst());
    c.mean = millisecondsText(s.mean(), us);
    // A spread below one millisecond is worth showing in µs even when the
    // times themselves are whole milliseconds.
    c.stdDev = millisecondsText(s.stdDev(), true);
    c.jitter = millisecondsText(s.jitter(), true);
    return c;
}

std::string statisticsTooltip(const ProbeStatistics& s, bool rateLimited) {
    if (s.sent() == 0) return {};
    const StatisticsCells c = statisticsCells(s, false);
    std::string text = "Sent " + c.sent + ", answered " + c.answered + ", loss " + c.loss;
    if (s.answered() > 0) {
        text += "; best " + c.best + ", mean " + c.mean + ", worst " + c.worst + ", stdev " + c.stdDev;
        if (!c.jitter.empty()) text += ", jitter " + c.jitter;
        text += " ms";
    }
    if (rateLimited) text += std::string("\n") + kRateLimitNote;
    return text;
}

}  // namespace results
