#include "cli/AlertRules.h"

#include <charconv>
#include <cmath>

#include "cli/CliArguments.h"
#include "cli/OptionChecks.h"
#include "net/TextHelpers.h"

namespace cli {

namespace {

constexpr int kMaxRuleRounds = 1000;

std::string withoutBlanks(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (c != ' ' && c != '\t') out += c;
    return out;
}

[[noreturn]] void badRule(const std::string& text, const std::string& why) {
    throw UsageError("--on: '" + text + "': " + why +
                     " (rules: 'loss>N%', 'rtt>Nms', either with 'for K', 'path-change', 'verdict-change')");
}

double parseLimit(const std::string& text, const std::string& digits) {
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value) ||
        value < 0)
        badRule(text, "the limit must be a number");
    return value;
}

// Rows of one host on several ports are targets of their own.
std::string keyOf(const std::string& target, std::uint16_t port) { return target + ":" + std::to_string(port); }

std::string formatted(double value) { return formatString("%.3g", value); }

std::string pathText(const PathReading& path) {
    std::string text;
    for (const HopReading& hop : path.hops) text += (text.empty() ? "" : " ") + (hop.address.empty() ? "*" : hop.address);
    return text;
}

}  // namespace

AlertRule parseAlertRule(const std::string& text) {
    AlertRule rule;
    rule.text = text;
    const std::string compact = withoutBlanks(text);
    if (compact == "path-change") {
        rule.kind = AlertRule::Kind::PathChange;
        return rule;
    }
    if (compact == "verdict-change") {
        rule.kind = AlertRule::Kind::VerdictChange;
        return rule;
    }
    std::string condition = compact;
    // " for K" needs its blanks: "for" is looked for in the text as given.
    if (const std::size_t at = text.find(" for "); at != std::string::npos) {
        condition = withoutBlanks(text.substr(0, at));
        const std::string count = withoutBlanks(text.substr(at + 5));
        if (!isNumber(count) || count.size() > 4 || std::stoi(count) < 1 || std::stoi(count) > kMaxRuleRounds)
            badRule(text, "'for' takes a number of rounds from 1 to " + std::to_string(kMaxRuleRounds));
        rule.rounds = std::stoi(count);
    } else if (compact.find("for") != std::string::npos) {
        badRule(text, "write 'for K' with blanks around 'for'");
    }
    const auto take = [&](const std::string& name, const std::string& unit) {
        if (condition.rfind(name + ">", 0) != 0) return false;
        std::string limit = condition.substr(name.size() + 1);
        if (limit.size() <= unit.size() || limit.compare(limit.size() - unit.size(), unit.size(), unit) != 0)
            badRule(text, "the limit of " + name + " is written with '" + unit + "'");
        rule.limit = parseLimit(text, limit.substr(0, limit.size() - unit.size()));
        return true;
    };
    if (take("loss", "%")) {
        rule.kind = AlertRule::Kind::Loss;
        if (rule.limit >= 100) badRule(text, "a loss limit lies below 100%");
    } else if (take("rtt", "ms")) {
        rule.kind = AlertRule::Kind::Rtt;
    } else {
        badRule(text, "unknown rule");
    }
    return rule;
}

AlertRules::AlertRules(const std::vector<std::string>& rules) {
    for (const std::string& text : rules) rules_.push_back(parseAlertRule(text));
}

std::vector<AlertEvent> AlertRules::observe(int round, const RoundReadings& readings) {
    std::vector<AlertEvent> events;
    const auto fire = [&](const AlertRule& rule, const char* event, const std::string& target, std::string value,
                          std::string previous = {}) {
        events.push_back({event, rule.text, target, std::move(value), std::move(previous), round});
    };
    for (std::size_t r = 0; r < rules_.size(); ++r) {
        const AlertRule& rule = rules_[r];
        if (rule.kind == AlertRule::Kind::PathChange) {
            for (const PathReading& path : readings.paths) {
                if (!path.error.empty()) continue;
                const std::string now = pathText(path);
                const auto before = lastPath_.find(keyOf(path.target, path.port));
                if (before != lastPath_.end() && before->second != now) fire(rule, "path-change", path.target, now, before->second);
            }
            continue;
        }
        if (rule.kind == AlertRule::Kind::VerdictChange) {
            for (const TargetReading& t : readings.targets) {
                const auto before = lastVerdict_.find(keyOf(t.target, t.port));
                if (before != lastVerdict_.end() && before->second != t.verdict && !t.stopped)
                    fire(rule, "verdict-change", t.target, t.verdict, before->second);
            }
            continue;
        }
        for (const TargetReading& t : readings.targets) {
            if (t.stopped) continue;
            std::optional<double> value;
            if (rule.kind == AlertRule::Kind::Loss) value = t.loss * 100;
            else if (t.rttMean) value = *t.rttMean * 1000;
            Held& held = held_[{r, keyOf(t.target, t.port)}];
            if (!value || *value <= rule.limit) {
                held = {};
                continue;
            }
            ++held.rounds;
            if (held.rounds >= rule.rounds && !held.fired) {
                held.fired = true;
                fire(rule, rule.kind == AlertRule::Kind::Loss ? "loss" : "rtt", t.target, formatted(*value));
            }
        }
    }
    for (const PathReading& path : readings.paths)
        if (path.error.empty()) lastPath_[keyOf(path.target, path.port)] = pathText(path);
    for (const TargetReading& t : readings.targets)
        if (!t.stopped) lastVerdict_[keyOf(t.target, t.port)] = t.verdict;
    return events;
}

}  // namespace cli
