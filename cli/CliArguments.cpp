#include "cli/CliArguments.h"

#include <arpa/inet.h>

#include <CLI/CLI.hpp>

#include "cli/AlertRules.h"
#include "cli/OptionChecks.h"
#include "cli/TargetText.h"
#include "cli/UsageText.h"
#include "settings/TraceSettings.h"

namespace cli {

namespace {

class Parser {
public:
    explicit Parser(CliArguments& a) : a_(a), app_("Port tests and TCP trace routes with the Tolvane engine.",
                                                   "tolvane-cli") {
        app_.set_help_flag("-h,--help", "Print this text and exit");
        app_.set_version_flag("-V,--version", std::string("tolvane-cli ") + TOLVANE_VERSION,
                              "Print the program's version and exit");
        app_.add_flag("--json", a_.json, "Print one JSON document on standard output instead of text")
            ->disable_flag_override();
        app_.footer(kHelpFooter);
        app_.formatter(std::make_shared<UsageFormatter>());
        app_.get_formatter()->label("Positionals", "Operands");
        app_.get_formatter()->label("TEXT", "");
        app_.allow_extras();
        app_.require_subcommand(0, 1);

        test_ = command("test", "Test each target's TCP port in turn (one hop at TTL 128, three probes, 1000 ms each)");
        test_->add_option("TARGET", operands_, "Host, host:port or host:service; one or more");
        probeOptions(test_);
        portOption(test_);
        test_->add_option("--count", count_, "Test every target N times and show loss and spread (1-100000)")
            ->type_name("N")->check(settingCheck(kRounds));
        parallelOption(test_);
        quickOptions(test_);
        roundOptions(test_);

        trace_ = command("trace", "Trace the route to each target's port, one line per hop");
        trace_->add_option("TARGET", operands_, "Host, host:port or host:service; one or more, or HOST PORT");
        traceOptions(trace_);
        flowOptions(trace_);
        trace_->add_flag("--rate-limits", a_.rateLimits,
                    "Before the trace, measure each router's ICMP budget (its answer rate and burst) with up "
                    "to 200 probes a hop, never more than 1,000 a second; with --fast and several targets, "
                    "one target at a time, and each router's hops then paced by its budget")
            ->disable_flag_override();
        parallelOption(trace_, "Trace up to N targets at once (1-64; stored setting ParallelServers)");
        probeOptions(trace_);
        portOption(trace_);
        trace_->add_option("--cycles", cycles_,
                           "Trace N rounds and show each hop's loss and spread; a hop whose router limits "
                           "its ICMP answers is marked \"(rate limit)\" (1-100000)")
            ->type_name("N")->check(settingCheck(kRounds));
        roundOptions(trace_);

        list_ = command("list", "Show the servers of a list; --run tests every checked one, --trace traces it");
        list_->add_option("FILE.srt", file_, "The server list");
        list_->add_flag("--run", a_.run, "Test every checked server in list order, as \"Rerun All Tests\" does")
            ->disable_flag_override();
        list_->add_flag("--trace", a_.trace, "Trace the route to every checked server; the traces come out in list order")
            ->disable_flag_override();
        parallelOption(list_, "With --run: test up to N servers at once, each at the pace of a lone test; with "
                              "--trace: trace up to N at once; the results stay in list order (1-64; stored "
                              "setting ParallelServers)");
        quickOptions(list_);
        traceOptions(list_);
        probeOptions(list_);
        list_->add_flag("--csv", a_.csv, "With --run or --trace: print the results as CSV on standard output instead of text")
            ->disable_flag_override();

        add_ = command("add", "Append a server to a list, creating the file; nothing is sent");
        add_->add_option("FILE.srt", file_, "The server list");
        add_->add_option("TARGET", operands_, "Host, host:port or host:service");
        add_->add_flag("--unchecked", a_.unchecked, "Add the server without its check mark")->disable_flag_override();

        watch_ = command("watch", "Test or trace a list's checked servers round after round, for monitoring");
        watch_->add_option("FILE.srt", file_, "The server list");
        watchOptions(watch_);
        parallelOption(watch_, "Test or trace up to N servers at once, as list --run and list --trace do (1-64; stored "
                               "setting ParallelServers)");
        quickOptions(watch_);
        traceOptions(watch_);
        probeOptions(watch_);

        help_ = command("help", "Print the help of the program or of one command");
        help_->add_option("COMMAND", operands_, "test, trace, list, add or watch");
    }

    CLI::App& app() { return app_; }

    void parse(const std::vector<std::string>& args) {
        std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
        try {
            app_.parse(reversed);
        } catch (const CLI::CallForHelp&) {
            a_.kind = CommandKind::Help;
            a_.helpText = app_.help();
            return;
        } catch (const CLI::CallForVersion&) {
            a_.kind = CommandKind::Version;
            return;
        } catch (const CLI::ParseError& e) {
            throw UsageError(plainMessage(e.what()));
        }
        finish();
    }

private:
    CLI::App* command(const char* name, const char* description) {
        CLI::App* c = app_.add_subcommand(name, description);
        c->group("Commands");
        c->fallthrough();  // the global options after the command word
        c->allow_extras();
        c->set_help_flag("-h,--help", "Print this command's help and exit");
        c->footer(kHelpFooter);
        return c;
    }

    // --parallel, for test, trace and list --run or --trace.
    void parallelOption(CLI::App* c,
                        const char* what = "Test up to N servers at once, each at the pace of a lone test; the "
                                           "results stay in list order (1-64; stored setting ParallelServers)") {
        c->add_option("--parallel", parallel_, what)
            ->type_name("N")->check(settingCheck(traceSettings::kServersAtOnce));
    }

    // --quick and --rate, for test and list --run.
    void quickOptions(CLI::App* c) {
        c->add_flag("--quick", a_.quick,
                    "One SYN per server, every server at once; an answer is final, a silent server is tried "
                    "again at most twice after a time-out learnt from the answers (stored setting QuickTest)")
            ->disable_flag_override();
        c->add_option("--rate", rate_, "With --quick: send at most PPS probes a second (1-1000000; default 5000)")
            ->type_name("PPS")->check(settingCheck(traceSettings::kQuickRate));
    }

    // The options of watch alone.
    void watchOptions(CLI::App* c) {
        c->add_flag("--test", a_.watchPlan.test, "Test the port of every checked server each round (the default)")
            ->disable_flag_override();
        c->add_flag("--trace", a_.watchPlan.trace, "Trace the route to every checked server each round; with --test both")
            ->disable_flag_override();
        c->add_option("--interval", interval_, "Start a round every SEC seconds; a longer round starts the next at once "
                                               "(1-86400; default 60)")
            ->type_name("SEC");
        c->add_option("--rounds", rounds_, "Stop after N rounds (1-100000; default: until a signal)")->type_name("N");
        c->add_option("--listen", listen_, "Serve Prometheus metrics at http://ADDR:PORT/metrics; a bare PORT listens "
                                           "on 127.0.0.1")
            ->type_name("ADDR:PORT");
        c->add_option("--history", history_, "Append one JSON line per round to FILE")->type_name("FILE");
        c->add_option("--on", rules_, "Alert rule: 'loss>N% [for K]', 'rtt>Nms [for K]', path-change, verdict-change; "
                                      "may be given again")
            ->type_name("RULE");
        c->add_option("--exec", exec_, "Run CMD (its words split at blanks, no shell) when a rule fires, the event in "
                                       "TOLVANE_EVENT, TOLVANE_TARGET, TOLVANE_VALUE and TOLVANE_ROUND")
            ->type_name("CMD");
    }

    // Takes watch's own options; throws UsageError for a value out of range.
    void takeWatchOptions() {
        WatchPlan& plan = a_.watchPlan;
        const auto count = [](const std::string& text, const char* option, int most) {
            if (!isNumber(text) || text.size() > 6 || std::stoi(text) < 1 || std::stoi(text) > most)
                throw UsageError(std::string(option) + ": Enter an integer between 1 and " + std::to_string(most) + ".");
            return std::stoi(text);
        };
        if (!interval_.empty()) plan.intervalSeconds = count(interval_, "--interval", kMaxIntervalSeconds);
        if (!rounds_.empty()) plan.rounds = count(rounds_, "--rounds", kMaxRounds);
        if (!listen_.empty()) plan.listen = parseListenAddress(listen_);
        if (!history_.empty()) plan.history = history_;
        for (const std::string& rule : rules_) parseAlertRule(rule);  // a bad rule is refused before any round
        plan.rules = rules_;
        if (!exec_.empty()) plan.command = splitCommandWords(exec_);
        if (!plan.rules.empty() && plan.command.empty()) throw UsageError("watch: --on needs --exec CMD");
        if (plan.rules.empty() && !plan.command.empty()) throw UsageError("watch: --exec needs an --on RULE");
        a_.trace = plan.trace;
        a_.run = plan.test || !plan.trace;
    }

    // Checks --rate against --quick and takes it.
    void quickChoice() {
        if (rate_.empty()) return;
        if (!a_.quick) throw UsageError("--rate goes with --quick");
        a_.rate = std::stoi(rate_);  // checked by the validator
    }

    // The options of a trace, for trace and list --trace.
    void traceOptions(CLI::App* c) {
        c->add_option("-m,--max-hops,--max-ttl", maxHops_, "Maximum number of hops (1-255; stored setting MaxHops)")
            ->type_name("N")->check(settingCheck(traceSettings::kMaxHops));
        c->add_option("-q,--probes", probes_, "Probes per hop (1-10; stored setting PingsPerHop)")
            ->type_name("N")->check(settingCheck(traceSettings::kProbesPerHop));
        c->add_option("--reference", reference_,
                      "Reference time for the performance value in ms (10-5000; stored setting "
                      "SlowResponseTime)")
            ->type_name("MS")->check(settingCheck(traceSettings::kReferenceTimeMs));
        c->add_option("-f,--first-ttl", firstTtl_, "First TTL of the trace (1 up to the maximum hops; stored setting FirstTtl)")
            ->type_name("N")->check(settingCheck(traceSettings::kFirstTtl));
        c->add_flag("-n,--numeric", a_.numeric, "Show hop addresses only, with no reverse lookups")
            ->disable_flag_override();
        c->add_flag("--fast", a_.fast, "Send every hop's probes at once, with no pauses (stored setting FastTrace)")
            ->disable_flag_override();
        c->add_flag("--middleboxes", a_.middleboxes,
                    "Send the SYN a Linux client sends (MSS, SACK, timestamps, window scale) and show what "
                    "changed on the way and who answered (stored setting Middleboxes)")
            ->disable_flag_override();
        c->add_option("-N", inFlight_,
                      "Probes in flight at once: 1 a paced trace, 2 or more a fast trace as --fast, which "
                      "keeps up to 16 in flight whatever N is (1-16)")
            ->type_name("N")->check(settingCheck(kInFlight));
    }

    // --paris, --multipath and --confidence, for trace.
    void flowOptions(CLI::App* c) {
        c->add_flag("--paris", a_.paris,
                    "Keep every probe in one flow (one source port; over IPv6 one flow label), so routers "
                    "that balance by flow keep the trace on one path (stored setting KeepOneFlow)")
            ->disable_flag_override();
        c->add_flag("--multipath", a_.multipath,
                    "Find every path a load balancer spreads flows over: probes in many flows per hop, "
                    "shown per hop with each router's share of the flows")
            ->disable_flag_override();
        c->add_option("--confidence", confidence_,
                      "With --multipath: how sure to be that no further branch was missed, in per cent "
                      "(90-99; default 95)")
            ->type_name("PCT")->check(settingCheck(kConfidence));
    }

    // Checks --confidence against --multipath and takes it.
    void flowChoice() {
        if (!confidence_.empty()) {
            if (!a_.multipath) throw UsageError("--confidence goes with --multipath");
            a_.confidence = std::stoi(confidence_);  // checked by the validator
        }
        if (a_.multipath && a_.paris) throw UsageError("--multipath and --paris: choose one");
        if (a_.multipath && (a_.fast || a_.inFlight)) throw UsageError("--multipath is a paced trace: no --fast or -N");
        if (a_.multipath && (a_.cycles || a_.watch)) throw UsageError("--multipath traces one round");
        // The budgets are measured along one path; a multipath walk has many.
        if (a_.multipath && a_.rateLimits) throw UsageError("--multipath and --rate-limits: choose one");
    }

    // -p, for test and trace: the port of every target given as a bare host.
    void portOption(CLI::App* c) {
        c->add_option("-p,--port", port_, "Probe this port (a number or service) of each target given without one")
            ->type_name("PORT");
    }

    // --watch and --csv, for test and trace.
    void roundOptions(CLI::App* c) {
        c->add_flag("--watch", a_.watch,
                    "Repeat rounds until Ctrl+C: the table is redrawn in place on a terminal, printed "
                    "after each round otherwise; with --json one document per round, and a last one with "
                    "\"stopped\": true")
            ->disable_flag_override();
        c->add_flag("--csv", a_.csv, "Print the statistics as CSV on standard output instead of text")
            ->disable_flag_override();
    }

    // The options every probing command takes; they override the stored settings.
    void probeOptions(CLI::App* c) {
        c->add_option("--wait", wait_, "How long each probe waits for its answer, in ms (100-10000; stored setting "
                                       "ProbeWaitMs)")
            ->type_name("MS")->check(settingCheck(traceSettings::kProbeWaitMs));
        c->add_option("-w", waitSeconds_, "The same in seconds, fractions allowed (0.1-10)")
            ->type_name("SEC")->check(secondsCheck());
        c->add_option("-s,--source", source_, "Send from this IPv4 address of this machine (stored setting Source)")
            ->type_name("ADDR");
        c->add_option("-i,--interface", interface_, "Send through this network device (stored setting Source)")
            ->type_name("DEV");
        CLI::Option* four = c->add_flag("-4", a_.ipv4Only, "Resolve names to IPv4 addresses only (stored setting AddressFamily)");
        CLI::Option* six = c->add_flag("-6", a_.ipv6Only, "Resolve names to IPv6 addresses only (stored setting AddressFamily)");
        four->disable_flag_override()->excludes(six);
        six->disable_flag_override()->excludes(four);
    }

    // The values of the trace options (checked by the validators).
    void takeTraceOptions() {
        if (!maxHops_.empty()) a_.maxHops = std::stoi(maxHops_);
        if (!probes_.empty()) a_.probes = std::stoi(probes_);
        if (!reference_.empty()) a_.referenceMs = std::stoi(reference_);
        if (!firstTtl_.empty()) a_.firstTtl = std::stoi(firstTtl_);
        if (!inFlight_.empty()) {
            a_.inFlight = std::stoi(inFlight_);
            if (a_.fast && *a_.inFlight == 1) throw UsageError("-N 1 and --fast: choose one");
        }
    }

    // A source or device the machine does not have is refused before anything runs.
    void checkRoute() {
        if (!source_.empty()) {
            in_addr address{};
            if (::inet_pton(AF_INET, source_.c_str(), &address) != 1)
                throw UsageError("--source takes an IPv4 address of this machine, not '" + source_ + "'");
            if (const QString problem = traceSettings::sourceProblem(QString::fromStdString(source_)); !problem.isEmpty())
                throw UsageError(problem.toStdString());
            a_.source = source_;
        }
        if (!interface_.empty()) {
            in_addr address{};
            if (::inet_pton(AF_INET, interface_.c_str(), &address) == 1)
                throw UsageError("--interface takes the name of a network device, not an address (see --source)");
            if (const QString problem = traceSettings::sourceProblem(QString::fromStdString(interface_)); !problem.isEmpty())
                throw UsageError(problem.toStdString());
            a_.interface = interface_;
        }
        if (!wait_.empty() && !waitSeconds_.empty()) throw UsageError("-w and --wait: choose one");
        if (!wait_.empty()) a_.waitMs = std::stoi(wait_);  // checked by the validators
        if (!waitSeconds_.empty()) a_.waitMs = secondsToMs(waitSeconds_);
    }

    // Counts and unknown words, with messages that name the command.
    void finish() {
        CLI::App* chosen = nullptr;
        for (CLI::App* c : {test_, trace_, list_, add_, watch_, help_})
            if (c->parsed()) chosen = c;
        const std::vector<std::string> extras = app_.remaining(true);
        if (!chosen) {
            if (extras.empty()) throw UsageError("no command given (try --help)");
            const std::string& word = extras.front();
            if (word.size() > 1 && word[0] == '-') throw UsageError("unknown option '" + word + "' (try --help)");
            throw UsageError("unknown command '" + word + "' (try --help)");
        }
        const std::string name = chosen->get_name();
        std::vector<std::string> operands = operands_;
        if (chosen->get_option_no_throw("FILE.srt") && chosen->count("FILE.srt") > 0)
            operands.insert(operands.begin(), file_);
        // CLI11 keeps the "--" among the words it did not take; after it, every word is an operand.
        bool optionsEnded = false;
        for (const std::string& word : extras) {
            if (!optionsEnded && word == "--") {
                optionsEnded = true;
            } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
                throw UsageError("unknown option '" + word.substr(0, word.find('=')) + "' for '" + name +
                                 "' (try tolvane-cli " + name + " --help)");
            } else {
                operands.push_back(word);
            }
        }

        if (!port_.empty())
            for (std::string& operand : operands) operand = joinedTarget(operand, port_, "-p");

        if (chosen == help_) {
            if (operands.size() > 1) throw UsageError("help: at most one COMMAND");
            a_.kind = CommandKind::Help;
            a_.helpText = helpText(operands.empty() ? std::string() : operands.front());
        } else if (chosen == test_) {
            if (operands.empty()) throw UsageError("test: at least one TARGET is needed");
            a_.kind = CommandKind::Test;
            a_.targets = operands;
            checkRoute();
            if (!count_.empty()) a_.count = std::stoi(count_);  // checked by the validator
            if (!parallel_.empty()) a_.parallel = std::stoi(parallel_);
            quickChoice();
        } else if (chosen == trace_) {
            if (operands.empty()) throw UsageError("trace: at least one TARGET (or HOST PORT) is needed");
            // tcptraceroute's form: HOST PORT, PORT a number; a word that may
            // be a service name is decided against the catalogue when it runs.
            if (operands.size() == 2 && port_.empty()) {
                if (isNumber(operands[1])) operands = {joinedTarget(operands[0], operands[1], "PORT")};
                else a_.serviceOperand = mayBeHostPort(operands[0], operands[1]);
            }
            a_.kind = CommandKind::Trace;
            a_.targets = operands;
            takeTraceOptions();
            if (!cycles_.empty()) a_.cycles = std::stoi(cycles_);
            flowChoice();
            if (operands.size() > (a_.serviceOperand ? 2u : 1u) && (a_.cycles || a_.watch))
                throw UsageError(std::string(a_.cycles ? "--cycles" : "--watch") + " takes one TARGET");
            // Traces at once would measure a router they share together, each seeing part of its
            // budget; fast traces together measure theirs one target at a time first.
            if (operands.size() > (a_.serviceOperand ? 2u : 1u) && a_.rateLimits && !fastAsked(a_))
                throw UsageError(kRateLimitsTargets);
            checkRoute();
            if (!parallel_.empty()) a_.parallel = std::stoi(parallel_);
        } else if (chosen == list_) {
            if (operands.size() != 1) throw UsageError("list: exactly one FILE.srt is needed");
            a_.kind = CommandKind::List;
            a_.file = operands.front();
            checkRoute();
            if (!parallel_.empty()) a_.parallel = std::stoi(parallel_);  // checked by the validator
            takeTraceOptions();
            if (a_.run && a_.trace) throw UsageError("list: --run and --trace: choose one");
            quickChoice();
            if (a_.quick && !a_.run) throw UsageError("list: --quick goes with --run");
            if ((a_.waitMs || a_.source || a_.interface || a_.parallel || a_.csv) && !a_.run && !a_.trace)
                throw UsageError("list: --parallel, --wait, --source, --interface and --csv go with --run or --trace");
            if ((a_.maxHops || a_.probes || a_.referenceMs || a_.firstTtl || a_.numeric || a_.fast || a_.inFlight ||
                 a_.middleboxes) &&
                !a_.trace)
                throw UsageError("list: --max-hops, --probes, --reference, --first-ttl, --numeric, --fast, --middleboxes and -N go "
                                 "with --trace");
        } else if (chosen == watch_) {
            if (operands.size() != 1) throw UsageError("watch: exactly one FILE.srt is needed");
            a_.kind = CommandKind::Watch;
            a_.file = operands.front();
            checkRoute();
            if (!parallel_.empty()) a_.parallel = std::stoi(parallel_);  // checked by the validator
            takeTraceOptions();
            quickChoice();
            takeWatchOptions();
            if (a_.quick && !a_.run) throw UsageError("watch: --quick goes with --test");
            if ((a_.maxHops || a_.probes || a_.referenceMs || a_.firstTtl || a_.numeric || a_.fast || a_.inFlight) &&
                !a_.trace)
                throw UsageError("watch: --max-hops, --probes, --reference, --first-ttl, --numeric, --fast and -N go "
                                 "with --trace");
        } else {
            if (operands.size() != 2) throw UsageError("add: FILE.srt and one TARGET are needed");
            a_.kind = CommandKind::Add;
            a_.file = operands[0];
            a_.targets = {operands[1]};
        }
        if (a_.csv && a_.json) throw UsageError("--csv and --json: choose one output form");
        if (a_.watch && (a_.cycles || a_.count))
            throw UsageError(std::string(a_.cycles ? "--cycles" : "--count") + " and --watch: choose one");
    }

    CliArguments& a_;
    CLI::App app_;
    CLI::App* test_ = nullptr;
    CLI::App* trace_ = nullptr;
    CLI::App* list_ = nullptr;
    CLI::App* add_ = nullptr;
    CLI::App* watch_ = nullptr;
    CLI::App* help_ = nullptr;
    std::vector<std::string> operands_;
    std::string file_;
    std::string maxHops_, probes_, reference_, firstTtl_, wait_, source_, interface_, cycles_, count_, parallel_;
    std::string waitSeconds_, port_, inFlight_, rate_, confidence_;
    std::string interval_, rounds_, listen_, history_, exec_;
    std::vector<std::string> rules_;
};

}  // namespace

TraceRequest withProbeOptions(TraceRequest settings, const CliArguments& a) {
    if (a.maxHops) settings.hopCount = static_cast<std::uint32_t>(*a.maxHops);
    if (a.probes) settings.probesPerHop = static_cast<std::uint32_t>(*a.probes);
    if (a.referenceMs) settings.referenceTimeMs = static_cast<std::uint32_t>(*a.referenceMs);
    if (a.waitMs) settings.timeoutMs = static_cast<std::uint32_t>(*a.waitMs);
    if (a.firstTtl) settings.firstTtl = static_cast<std::uint32_t>(*a.firstTtl);
    if (a.source || a.interface) {
        settings.sourceAddress = a.source.value_or(std::string());
        settings.interfaceName = a.interface.value_or(std::string());
    }
    if (a.numeric) settings.numericHops = true;
    if (a.fast) settings.fastTrace = true;
    if (a.inFlight) settings.fastTrace = *a.inFlight > 1;
    if (a.ipv4Only) settings.family = net::FamilyChoice::OnlyIpv4;
    if (a.ipv6Only) settings.family = net::FamilyChoice::OnlyIpv6;
    if (a.parallel) settings.serversAtOnce = static_cast<std::uint32_t>(*a.parallel);
    if (a.quick) settings.quickTest = true;
    if (a.middleboxes) settings.middleboxes = true;
    if (a.rateLimits) settings.rateLimits = true;
    if (a.rate) settings.sendRate = static_cast<std::uint32_t>(*a.rate);
    if (a.paris) settings.keepOneFlow = true;
    if (a.multipath) {
        settings.keepOneFlow = false;
        settings.multipathConfidence = static_cast<std::uint32_t>(a.confidence.value_or(multipath::kDefaultConfidence));
    }
    if ((a.kind == CommandKind::Trace || a.trace) && a.firstTtl && settings.firstTtl > settings.hopCount)
        throw UsageError("--first-ttl: Enter an integer between 1 and " + std::to_string(settings.hopCount) + ".");
    return settings;
}

CliArguments parseArguments(const std::vector<std::string>& args) {
    CliArguments a;
    Parser parser(a);
    parser.parse(args);
    return a;
}

std::string helpText(const std::string& command) {
    CliArguments unused;
    Parser parser(unused);
    if (command.empty()) return parser.app().help();
    for (const char* name : {"test", "trace", "list", "add", "watch", "help"})
        if (command == name) return parser.app().get_subcommand(name)->help("tolvane-cli");
    throw UsageError("help: unknown command '" + command + "' (try --help)");
}

}  // namespace cli
