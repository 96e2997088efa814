// The paths of a multipath trace, built from its probes' reports: per TTL
// every interface that answered with the flows that reached it, their share
// of the TTL's probes, round trip and loss; and the links between interfaces
// of consecutive TTLs, each one seen by one flow at both TTLs.
//
//   results::MultipathGraph graph(95);
//   every event: graph.apply(e);                // those with a flow (GUITraceEvent::flowTtl)
//   results::writeMultipath(json, graph);       // "multipath": {...}
//   for (const std::string& l : results::multipathText(graph)) print(l);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "results/JsonWriter.h"
#include "trace/GUITraceEvent.h"

namespace results {

struct MultipathProbe {
    std::uint32_t ttl = 0;
    std::uint16_t sourcePort = 0;
    std::uint32_t flowLabel = 0;
    std::string responder;  // empty: no answer
    std::int64_t rttUs = -1;
    bool destination = false;
};

struct MultipathInterface {
    std::string address;
    std::vector<std::uint16_t> flows;  // the source ports of the flows that reached it
    double sharePercent = 0;           // of the TTL's probes
    double rttMs = 0;                  // mean over its answers
    double lossPercent = 0;            // probes toward it that went unanswered
    bool destination = false;
};

struct MultipathHop {
    std::uint32_t ttl = 0;
    std::uint32_t probesSent = 0;
    std::vector<MultipathInterface> interfaces;  // in address order
};

struct MultipathLink {
    std::string from;
    std::uint32_t fromTtl = 0;
    std::string to;
    std::uint32_t toTtl = 0;
    bool operator==(const MultipathLink&) const = default;
};

class MultipathGraph {
public:
    explicit MultipathGraph(std::uint32_t confidencePercent) : confidence_(confidencePercent) {}

    void add(MultipathProbe probe) { probes_.push_back(std::move(probe)); }
    // A report of a probe with a flow becomes one probe; other events are left alone.
    void apply(const GUITraceEvent& e);

    std::uint32_t confidence() const { return confidence_; }
    std::uint32_t probesSent() const { return static_cast<std::uint32_t>(probes_.size()); }
    std::vector<MultipathHop> hops() const;
    std::vector<MultipathLink> links() const;

private:
    std::uint32_t confidence_;
    std::vector<MultipathProbe> probes_;
};

// "multipath": {"confidence", "probes_sent", "hops": [...], "links": [...]} inside an open object.
void writeMultipath(JsonWriter& json, const MultipathGraph& graph);
// One line per TTL and, indented under it, one per interface with its share of the flows.
std::vector<std::string> multipathText(const MultipathGraph& graph);

}  // namespace results
