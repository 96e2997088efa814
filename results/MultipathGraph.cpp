#include "results/MultipathGraph.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "net/TextHelpers.h"

namespace results {
namespace {

using FlowKey = std::pair<std::uint16_t, std::uint32_t>;

FlowKey flowOf(const MultipathProbe& p) { return {p.sourcePort, p.flowLabel}; }

double percent(std::size_t part, std::size_t whole) { return whole == 0 ? 0.0 : 100.0 * part / whole; }

}  // namespace

void MultipathGraph::apply(const GUITraceEvent& e) {
    if (e.flowTtl <= 0) return;
    MultipathProbe p;
    p.ttl = static_cast<std::uint32_t>(e.flowTtl);
    p.sourcePort = e.sourcePort;
    p.flowLabel = e.flowLabel;
    switch (e.kind) {
        case EventKind::HopReply: break;
        case EventKind::PortOpen:
        case EventKind::PortClosed: p.destination = true; break;
        case EventKind::Message: p.destination = !e.address.isEmpty(); break;
        case EventKind::ProbeTimedOut: add(p); return;
        default: return;
    }
    if (!e.address.isEmpty()) p.responder = e.address.toString();
    p.rttUs = e.rttUs >= 0 ? e.rttUs : std::int64_t{e.rttMs} * 1000;
    add(std::move(p));
}

std::vector<MultipathHop> MultipathGraph::hops() const {
    // Where each flow was at each TTL: the predecessor of a lost probe.
    std::map<std::pair<std::uint32_t, FlowKey>, std::string> at;
    for (const MultipathProbe& p : probes_)
        if (!p.responder.empty()) at[{p.ttl, flowOf(p)}] = p.responder;
    std::set<std::tuple<std::string, std::uint32_t, std::string>> into;  // (from, toTtl, to)
    for (const MultipathLink& l : links()) into.insert({l.from, l.toTtl, l.to});

    std::map<std::uint32_t, std::vector<const MultipathProbe*>> byTtl;
    for (const MultipathProbe& p : probes_) byTtl[p.ttl].push_back(&p);
    std::vector<MultipathHop> out;
    for (const auto& [ttl, probes] : byTtl) {
        MultipathHop hop;
        hop.ttl = ttl;
        hop.probesSent = static_cast<std::uint32_t>(probes.size());
        std::map<std::string, std::vector<const MultipathProbe*>> answers;
        std::vector<const MultipathProbe*> lost;
        for (const MultipathProbe* p : probes) {
            if (p->responder.empty()) lost.push_back(p);
            else answers[p->responder].push_back(p);
        }
        for (const auto& [address, got] : answers) {
            MultipathInterface i;
            i.address = address;
            std::set<std::uint16_t> ports;
            double rtt = 0;
            std::size_t timed = 0;
            for (const MultipathProbe* p : got) {
                ports.insert(p->sourcePort);
                i.destination = i.destination || p->destination;
                if (p->rttUs >= 0) rtt += p->rttUs / 1000.0, ++timed;
            }
            i.flows.assign(ports.begin(), ports.end());
            i.sharePercent = percent(got.size(), probes.size());
            i.rttMs = timed ? rtt / timed : 0;
            // A lost probe counts against this interface when its flow was, one
            // TTL before, at an interface linked to it, or nowhere known.
            std::size_t lostHere = 0;
            for (const MultipathProbe* p : lost) {
                const auto before = at.find({ttl - 1, flowOf(*p)});
                if (before == at.end() || into.count({before->second, ttl, address})) ++lostHere;
            }
            i.lossPercent = percent(lostHere, lostHere + got.size());
            hop.interfaces.push_back(std::move(i));
        }
        out.push_back(std::move(hop));
    }
    return out;
}

std::vector<MultipathLink> MultipathGraph::links() const {
    std::map<std::pair<std::uint32_t, FlowKey>, std::string> at;
    for (const MultipathProbe& p : probes_)
        if (!p.responder.empty()) at[{p.ttl, flowOf(p)}] = p.responder;
    std::set<std::tuple<std::uint32_t, std::string, std::string>> seen;
    std::vector<MultipathLink> out;
    for (const auto& [key, responder] : at) {
        const auto next = at.find({key.first + 1, key.second});
        // One flow at two consecutive TTLs; a flow at the destination stays there.
        if (next == at.end() || next->second == responder) continue;
        if (seen.insert({key.first, responder, next->second}).second)
            out.push_back({responder, key.first, next->second, key.first + 1});
    }
    std::sort(out.begin(), out.end(), [](const MultipathLink& a, const MultipathLink& b) {
        return std::tie(a.fromTtl, a.from, a.to) < std::tie(b.fromTtl, b.from, b.to);
    });
    return out;
}

void writeMultipath(JsonWriter& json, const MultipathGraph& graph) {
    json.key("multipath");
    json.beginObject();
    json.key("confidence");
    json.value(std::int64_t{graph.confidence()});
    json.key("probes_sent");
    json.value(std::int64_t{graph.probesSent()});
    json.key("hops");
    json.beginArray();
    for (const MultipathHop& hop : graph.hops()) {
        json.beginObject();
        json.key("ttl");
        json.value(std::int64_t{hop.ttl});
        json.key("probes_sent");
        json.value(std::int64_t{hop.probesSent});
        json.key("interfaces");
        json.beginArray();
        for (const MultipathInterface& i : hop.interfaces) {
            json.beginObject();
            json.key("address");
            json.value(i.address);
            json.key("destination");
            json.value(i.destination);
            json.key("flows");
            json.beginArray();
            for (const std::uint16_t port : i.flows) json.value(std::int64_t{port});
            json.endArray();
            json.key("share_percent");
            json.number(i.sharePercent);
            json.key("rtt_ms");
            json.number(i.rttMs);
            json.key("loss_percent");
            json.number(i.lossPercent);
            json.endObject();
        }
        json.endArray();
        json.endObject();
    }
    json.endArray();
    json.key("links");
    json.beginArray();
    for (const MultipathLink& l : graph.links()) {
        json.beginObject();
        json.key("from");
        json.value(l.from);
        json.key("from_ttl");
        json.value(std::int64_t{l.fromTtl});
        json.key("to");
        json.value(l.to);
        json.key("to_ttl");
        json.value(std::int64_t{l.toTtl});
        json.endObject();
    }
    json.endArray();
    json.endObject();
}

std::vector<std::string> multipathText(const MultipathGraph& graph) {
    std::vector<std::string> lines;
    for (const MultipathHop& hop : graph.hops()) {
        lines.push_back(formatString("%3u  %u probes", hop.ttl, hop.probesSent));
        for (const MultipathInterface& i : hop.interfaces)
            lines.push_back(formatString("       %-39s %5.1f %% of the flows  %8.3f ms  %5.1f %% loss%s", i.address.c_str(),
                                         i.sharePercent, i.rttMs, i.lossPercent,
                                         i.destination ? "  destination" : ""));
    }
    const std::vector<MultipathLink> links = graph.links();
    lines.push_back(formatString("%u probes at %u %% confidence; %zu links:", graph.probesSent(), graph.confidence(),
                                 links.size()));
    for (const MultipathLink& l : links)
        lines.push_back(formatString("  %u %s -> %u %s", l.fromTtl, l.from.c_str(), l.toTtl, l.to.c_str()));
    return lines;
}

}  // namespace results
