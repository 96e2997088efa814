// The command line of tolvane-cli, taken apart by CLI11. The global options
// (--json, --help, --version) stand before or after the command word; a
// command's own options stand anywhere after it, as "--max-hops 12" or
// "--max-hops=12"; "--" ends options. Numbers are checked as the settings
// dialog checks them, with its messages. The one-letter options of traceroute
// and tcptraceroute (-m -q -f -n -s -i -p -w -N) stand for long ones, with the
// peers' meanings (-w in seconds), and trace takes HOST PORT for HOST:PORT.
// trace takes several targets, and list --trace traces a list's checked rows.
//
//   CliArguments a = parseArguments(args);   // throws UsageError
//   if (a.kind == CommandKind::Help) print(a.helpText);
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/WatchPlan.h"
#include "trace/TraceRequest.h"

namespace cli {

// A usage error: exit status 2, the message on standard error.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class CommandKind { Help, Version, Test, Trace, List, Add, Watch };

struct CliArguments {
    CommandKind kind = CommandKind::Help;
    std::string helpText;              // Help: the text asked for (the program's or one command's)
    bool json = false;
    std::vector<std::string> targets;  // test, trace: one or more; add: exactly one
    std::string file;                  // list, add
    bool run = false;                  // list --run
    bool trace = false;                // list --trace
    bool serviceOperand = false;       // trace HOST WORD: WORD may be HOST's service, else a second target
    bool unchecked = false;            // add --unchecked
    std::optional<int> maxHops;        // trace: 1..255
    std::optional<int> probes;         // trace: 1..10
    std::optional<int> referenceMs;    // trace: 10..5000
    // Probe options (test, trace, list --run); unset: the stored setting.
    std::optional<int> waitMs;              // 100..10000
    std::optional<std::string> source;      // --source ADDR (an IPv4 address of this machine)
    std::optional<std::string> interface;   // --interface DEV
    std::optional<int> firstTtl;            // trace: 1..max hops
    bool numeric = false;                   // trace -n: no reverse lookups of hops
    bool fast = false;                      // trace --fast: every TTL's probes at once
    bool middleboxes = false;               // trace --middleboxes: a client's SYN, changes and who answered
    std::optional<int> inFlight;            // trace -N: 1 a paced trace, more a fast one
    bool ipv4Only = false;                  // -4: names resolve to IPv4 addresses only
    bool ipv6Only = false;                  // -6: names resolve to IPv6 addresses only
    std::optional<int> cycles;         // trace: rounds, 1..kMaxRounds
    std::optional<int> count;          // test: port tests per target, 1..kMaxRounds
    bool watch = false;                // trace, test: rounds until Ctrl+C
    bool csv = false;                  // trace, test: CSV on standard output instead of text
    std::optional<int> parallel;       // test, trace, list --run/--trace: servers tested or traced at once, 1..64
    bool rateLimits = false;           // trace --rate-limits: each router's ICMP budget measured first
    bool quick = false;                // test, list --run: the quick test (one SYN, silence retried)
    std::optional<int> rate;           // with --quick: probes a second, traceSettings::kQuickRate
    WatchPlan watchPlan;               // watch: its rounds and where their results go
    bool paris = false;                // trace --paris: every probe in one flow
    bool multipath = false;            // trace --multipath: every path of the load balancers on the way
    std::optional<int> confidence;     // with --multipath: 90..99 per cent
};

// The most rounds --cycles and --count take; --watch has no limit.
inline constexpr int kMaxRounds = 100000;

// --rate-limits with several targets: only fast traces, which go out together
// once every router's budget is measured one target at a time.
inline constexpr const char* kRateLimitsTargets = "--rate-limits takes one TARGET, or several with --fast";
inline bool fastAsked(const CliArguments& a) { return a.fast || (a.inFlight && *a.inFlight > 1); }

// Throws UsageError naming the problem.
CliArguments parseArguments(const std::vector<std::string>& args);

// The stored settings with the command's probe options laid over them; throws
// UsageError for a --first-ttl beyond the maximum hops.
TraceRequest withProbeOptions(TraceRequest settings, const CliArguments& a);

// The --help text of the program, or of one command ("test", "trace", "list", "add", "watch").
std::string helpText(const std::string& command = {});

}  // namespace cli
