#include "results/PathStatistics.h"

namespace results {

void PathStatistics::apply(const GUITraceEvent& event) {
    if (event.kind == EventKind::TraceStarted) {
        ++rounds_;
        return;
    }
    if (event.hopIndex < 0 || event.hopIndex > 255) return;
    const auto index = static_cast<std::size_t>(event.hopIndex);
    if (!ProbeStatistics::isProbeResult(event)) return;
    if (hops_.size() <= index) hops_.resize(index + 1);
    hops_[index].add(event);
}

const ProbeStatistics& PathStatistics::hop(int index) const {
    static const ProbeStatistics none;
    if (index < 0 || static_cast<std::size_t>(index) >= hops_.size()) return none;
    return hops_[static_cast<std::size_t>(index)];
}

}  // namespace results
