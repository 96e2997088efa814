// What `tolvane-cli watch` was asked to do: which runs make a round, how often
// rounds come, and where their results go (metrics page, history file, alert
// commands). Checked by checkWatchPlan before anything runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Where the metrics page is served.
struct ListenAddress {
    std::string address;  // a literal IPv4 or IPv6 address
    std::uint16_t port = 0;  // 0: one the kernel picks (said on standard error)
};

struct WatchPlan {
    bool test = false;   // --test (the default when neither is given)
    bool trace = false;  // --trace
    int intervalSeconds = 60;
    std::optional<int> rounds;  // none: until a signal
    std::optional<ListenAddress> listen;
    std::optional<std::string> history;
    std::vector<std::string> rules;  // --on, each checked by parseAlertRule
    std::vector<std::string> command;  // --exec, split into its words
};

inline constexpr int kMaxIntervalSeconds = 86400;

// "ADDR:PORT", "[ADDR]:PORT" or a bare "PORT" (127.0.0.1); throws UsageError.
ListenAddress parseListenAddress(const std::string& text);

// The words of an --exec command: split at blanks, '…' and "…" keep blanks
// inside a word; no shell sees it. Throws UsageError for an unclosed quote or
// an empty command.
std::vector<std::string> splitCommandWords(const std::string& text);

}  // namespace cli
