#include "cli/MetricsText.h"

#include "net/TextHelpers.h"

namespace cli {

namespace {

// The verdicts every target shows a series of (one of them 1), so a change is
// a value that changes rather than a series that comes and goes.
constexpr const char* kVerdicts[] = {"open", "closed", "filtered", "error"};

std::string number(double value) { return formatString("%.9g", value); }

class Exposition {
public:
    void family(const char* name, const char* type, const char* help) {
        text_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    void sample(const std::string& name, const std::string& labels, double value) {
        text_ += name + "{" + labels + "} " + number(value) + "\n";
    }
    void sample(const std::string& name, double value) { text_ += name + " " + number(value) + "\n"; }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

std::string label(const char* name, const std::string& value) {
    return std::string(name) + "=\"" + escapedLabelValue(value) + "\"";
}

std::string targetLabels(const std::string& target, const std::string& address, std::uint16_t port) {
    return label("target", target) + "," + label("address", address) + "," + label("port", std::to_string(port));
}

}  // namespace

std::string escapedLabelValue(const std::string& value) {
    std::string out;
    for (const char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

void WatchMetrics::addRound(const RoundReadings& readings, double durationSeconds) {
    ++rounds_;
    lastDuration_ = durationSeconds;
    for (const TargetReading& t : readings.targets)
        if (!t.reason.empty() && !t.stopped) ++failures_[{{t.target, t.address, t.port}, t.reason}];
    for (const PathReading& p : readings.paths) {
        if (!p.error.empty()) continue;
        const std::uint32_t hash = pathHash(p);
        TargetKey key{p.target, p.address, p.port};
        auto& changes = pathChanges_[key];
        const auto before = lastHash_.find(key);
        if (before != lastHash_.end() && before->second != hash) ++changes;
        lastHash_[key] = hash;
    }
    last_ = readings;
}

std::string WatchMetrics::text() const {
    Exposition out;
    out.family("tolvane_watch_rounds_total", "counter", "Rounds the watcher has run.");
    out.sample("tolvane_watch_rounds_total", double(rounds_));
    out.family("tolvane_watch_round_duration_seconds", "gauge", "How long the latest round took.");
    out.sample("tolvane_watch_round_duration_seconds", lastDuration_);

    out.family("tolvane_target_up", "gauge", "1 when the latest port test found the port open, else 0.");
    for (const TargetReading& t : last_.targets)
        out.sample("tolvane_target_up", targetLabels(t.target, t.address, t.port), t.verdict == "open" ? 1 : 0);
    out.family("tolvane_target_verdict", "gauge", "The latest port test's verdict: 1 for the verdict it gave.");
    for (const TargetReading& t : last_.targets)
        for (const char* v : kVerdicts)
            out.sample("tolvane_target_verdict", targetLabels(t.target, t.address, t.port) + "," + label("verdict", v),
                       t.verdict == v ? 1 : 0);
    out.family("tolvane_target_failures_total", "counter", "Port tests that did not find the port open, by reason.");
    for (const auto& [key, count] : failures_) {
        const auto& [target, address, port] = key.first;
        out.sample("tolvane_target_failures_total", targetLabels(target, address, port) + "," + label("reason", key.second),
                   double(count));
    }
    out.family("tolvane_target_rtt_seconds", "gauge", "Round trip time of the latest port test's answers (min, mean, max).");
    for (const TargetReading& t : last_.targets) {
        const std::string labels = targetLabels(t.target, t.address, t.port);
        if (t.rttMin) out.sample("tolvane_target_rtt_seconds", labels + "," + label("stat", "min"), *t.rttMin);
        if (t.rttMean) out.sample("tolvane_target_rtt_seconds", labels + "," + label("stat", "mean"), *t.rttMean);
        if (t.rttMax) out.sample("tolvane_target_rtt_seconds", labels + "," + label("stat", "max"), *t.rttMax);
    }
    out.family("tolvane_target_loss_ratio", "gauge", "Share of the latest port test's probes that went unanswered.");
    for (const TargetReading& t : last_.targets)
        out.sample("tolvane_target_loss_ratio", targetLabels(t.target, t.address, t.port), t.loss);

    const auto hopLabels = [](const PathReading& p, std::size_t i) {
        // The port too: traces of one host on two ports are two paths, and two
        // series with the same labels would spoil the whole scrape.
        return label("target", p.target) + "," + label("port", std::to_string(p.port)) + "," +
               label("hop", std::to_string(i + 1)) + "," + label("address", p.hops[i].address);
    };
    out.family("tolvane_hop_rtt_seconds", "gauge", "Mean round trip time of the latest trace's probes at each hop.");
    for (const PathReading& p : last_.paths)
        for (std::size_t i = 0; i < p.hops.size(); ++i)
            if (p.hops[i].rttMean) out.sample("tolvane_hop_rtt_seconds", hopLabels(p, i), *p.hops[i].rttMean);
    out.family("tolvane_hop_loss_ratio", "gauge", "Share of the latest trace's probes at each hop that went unanswered.");
    for (const PathReading& p : last_.paths)
        for (std::size_t i = 0; i < p.hops.size(); ++i) out.sample("tolvane_hop_loss_ratio", hopLabels(p, i), p.hops[i].loss);
    out.family("tolvane_hop_rate_limited", "gauge", "1 when the hop's losses read as a router limiting its ICMP answers.");
    for (const PathReading& p : last_.paths)
        for (std::size_t i = 0; i < p.hops.size(); ++i)
            out.sample("tolvane_hop_rate_limited", hopLabels(p, i), p.hops[i].rateLimited ? 1 : 0);
    out.family("tolvane_path_hash", "gauge", "A hash of the latest trace's hop addresses; it changes with the path.");
    for (const PathReading& p : last_.paths)
        if (p.error.empty()) out.sample("tolvane_path_hash", targetLabels(p.target, p.address, p.port), pathHash(p));
    out.family("tolvane_path_changes_total", "counter", "Rounds whose path differed from the round before.");
    for (const auto& [key, count] : pathChanges_) {
        const auto& [target, address, port] = key;
        out.sample("tolvane_path_changes_total", targetLabels(target, address, port), double(count));
    }
    return out.take();
}

}  // namespace cli
