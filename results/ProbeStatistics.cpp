#include "results/ProbeStatistics.h"

#include <cmath>
#include <cstdlib>

#include "net/TextHelpers.h"

namespace results {

bool ProbeStatistics::isProbeResult(const GUITraceEvent& event) {
    return event.kind >= EventKind::ProbeTimedOut && event.kind <= EventKind::PortClosed;
}

bool ProbeStatistics::add(const GUITraceEvent& event) {
    switch (event.kind) {
    case EventKind::ProbeTimedOut:
        addLoss();
        return true;
    case EventKind::HopReply:
    case EventKind::PortOpen:
    case EventKind::PortClosed:
        if (event.rttUs >= 0) addAnswer(event.rttUs, true);
        else addAnswer(static_cast<std::int64_t>(event.rttMs) * 1000, false);
        return true;
    default:
        return false;
    }
}

void ProbeStatistics::addAnswer(std::int64_t rttUs, bool measuredInUs) {
    if (!measuredInUs) allInUs_ = false;
    if (answered_ > 0) {
        jitterSum_ += static_cast<double>(std::llabs(rttUs - last_));
        if (rttUs < best_) best_ = rttUs;
        if (rttUs > worst_) worst_ = rttUs;
    } else {
        best_ = worst_ = rttUs;
    }
    ++sent_;
    ++answered_;
    last_ = rttUs;
    const double x = static_cast<double>(rttUs);
    const double delta = x - mean_;
    mean_ += delta / static_cast<double>(answered_);
    m2_ += delta * (x - mean_);
}

double ProbeStatistics::lossPercent() const {
    if (sent_ == 0) return 0.0;
    return 100.0 * static_cast<double>(lost()) / static_cast<double>(sent_);
}

std::optional<std::int64_t> ProbeStatistics::last() const {
    if (answered_ == 0) return std::nullopt;
    return last_;
}
std::optional<std::int64_t> ProbeStatistics::best() const {
    if (answered_ == 0) return std::nullopt;
    return best_;
}
std::optional<std::int64_t> ProbeStatistics::worst() const {
    if (answered_ == 0) return std::nullopt;
    return worst_;
}
std::optional<double> ProbeStatistics::mean() const {
    if (answered_ == 0) return std::nullopt;
    return mean_;
}
std::optional<double> ProbeStatistics::stdDev() const {
    if (answered_ == 0) return std::nullopt;
    return std::sqrt(m2_ / static_cast<double>(answered_));
}
std::optional<double> ProbeStatistics::jitter() const {
    if (answered_ < 2) return std::nullopt;
    return jitterSum_ / static_cast<double>(answered_ - 1);
}

std::string millisecondsText(std::optional<double> us, bool microseconds) {
    if (!us) return {};
    if (microseconds) return formatString("%.2f", *us / 1000.0);
    return formatString("%ld", static_cast<long>(std::lround(*us / 1000.0)));
}

std::string lossText(const ProbeStatistics& s) {
    if (s.sent() == 0) return {};
    const double loss = s.lossPercent();
    if (loss == std::floor(loss)) return formatString("%d%%", static_cast<int>(loss));
    return formatString("%.1f%%", loss);
}

}  // namespace results
