// The command an alert runs (--exec): started by posix_spawnp with its words
// as the argument vector (no shell), the event in its environment
// (TOLVANE_EVENT, TOLVANE_TARGET, TOLVANE_VALUE, TOLVANE_ROUND, TOLVANE_RULE,
// TOLVANE_PREVIOUS). Rounds never wait for it: finished ones are reaped at
// each reap(), and at most kMaxRunning run at once (a further event is said
// on standard error and dropped).
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "cli/AlertRules.h"

namespace cli {

class AlertCommands {
public:
    static constexpr std::size_t kMaxRunning = 4;

    explicit AlertCommands(std::vector<std::string> words) : words_(std::move(words)) {}

    // Empty, or why the command did not start.
    std::string run(const AlertEvent& event);
    // Reaps the commands that have ended; those still running stay.
    void reap();
    std::size_t running() const { return running_.size(); }

private:
    std::vector<std::string> words_;
    std::vector<pid_t> running_;
};

}  // namespace cli
