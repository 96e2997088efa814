// The watch's alert rules (--on) and when they fire. A rule is one of
//   loss>N% [for K]    a target's loss above N percent in K rounds in a row
//   rtt>Nms [for K]    a target's mean round trip above N ms in K rounds in a row
//   path-change        a target's hop addresses differ from its last round's
//   verdict-change     a target's verdict differs from its last round's
// A threshold rule fires once when it has held K rounds, and again only after
// a round in which it did not hold; a change fires once per change.
//
//   AlertRules rules({"loss>5% for 3", "path-change"});   // throws UsageError
//   for (const AlertEvent& e : rules.observe(round, readings)) run the command;
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/WatchReadings.h"

namespace cli {

struct AlertRule {
    enum class Kind { Loss, Rtt, PathChange, VerdictChange } kind = Kind::Loss;
    double limit = 0;  // loss: percent; rtt: ms
    int rounds = 1;    // for K
    std::string text;  // as given
};

// Throws UsageError naming what is wrong with the rule.
AlertRule parseAlertRule(const std::string& text);

struct AlertEvent {
    std::string event;   // "loss", "rtt", "path-change", "verdict-change"
    std::string rule;    // the rule's text
    std::string target;
    std::string value;   // loss in percent, rtt in ms, the new path ("a b * c"), the new verdict
    std::string previous;  // changes: what it was before
    int round = 0;
};

class AlertRules {
public:
    explicit AlertRules(const std::vector<std::string>& rules);

    bool empty() const { return rules_.empty(); }
    // The events a round's readings fire, in rule order, targets in list order.
    std::vector<AlertEvent> observe(int round, const RoundReadings& readings);

private:
    struct Held {
        int rounds = 0;     // in a row so far
        bool fired = false;  // fired and not cleared since
    };
    std::vector<AlertRule> rules_;
    std::map<std::pair<std::size_t, std::string>, Held> held_;  // (rule, "target:port")
    std::map<std::string, std::string> lastPath_, lastVerdict_;
};

}  // namespace cli
