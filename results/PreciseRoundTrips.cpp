#include "results/PreciseRoundTrips.h"

#include <cstdio>

namespace results {

bool PreciseRoundTrips::add(const GUITraceEvent& event) {
    const bool answer =
        event.kind == EventKind::HopReply || event.kind == EventKind::PortOpen || event.kind == EventKind::PortClosed;
    if (!answer || event.rttUs < 0) return false;
    timesUs_.push_back(event.rttUs);
    return true;
}

std::string PreciseRoundTrips::text() const {
    if (timesUs_.empty()) return {};
    std::string text = timesUs_.size() == 1 ? "Round trip " : "Round trips ";
    double sum = 0;
    for (std::size_t i = 0; i < timesUs_.size(); ++i) {
        if (i > 0) text += ", ";
        text += preciseMillisecondsText(static_cast<double>(timesUs_[i]));
        sum += static_cast<double>(timesUs_[i]);
    }
    text += " ms";
    if (timesUs_.size() > 1)
        text += "; mean " + preciseMillisecondsText(sum / static_cast<double>(timesUs_.size())) + " ms";
    return text;
}

std::string preciseMillisecondsText(double us) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", us / 1000.0);
    return buffer;
}

}  // namespace results
