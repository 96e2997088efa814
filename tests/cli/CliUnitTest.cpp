// The command line's own pieces that need no network: arguments, targets, JSON text.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include <cstdio>
#include <cstdlib>

#include <pty.h>
#include <unistd.h>

#include "cli/CliArguments.h"
#include "results/JsonWriter.h"
#include "cli/Progress.h"
#include "cli/TargetText.h"
#include "cli/TerminalText.h"

namespace {

using cli::CliArguments;
using cli::CommandKind;

TEST(CliArguments, Accepted) {
    struct Case {
        std::vector<std::string> args;
        CommandKind kind;
        bool json;
        std::vector<std::string> targets;
        std::string file;
    };
    const std::vector<Case> table = {
        {{"test", "a", "b:81", "--json"}, CommandKind::Test, true, {"a", "b:81"}, ""},
        {{"test", "--json", "--", "-odd"}, CommandKind::Test, true, {"-odd"}, ""},
        {{"trace", "a:https", "--max-hops=1", "--probes", "10", "--reference", "5000"}, CommandKind::Trace, false, {"a:https"}, ""},
        {{"list", "x.srt", "--run"}, CommandKind::List, false, {}, "x.srt"},
        {{"add", "x.srt", "h", "--unchecked"}, CommandKind::Add, false, {"h"}, "x.srt"},
        {{"trace", "h", "--help"}, CommandKind::Help, false, {}, ""},
        {{"--version"}, CommandKind::Version, false, {}, ""},
        {{"-V"}, CommandKind::Version, false, {}, ""},
        // Global options before the command word, a command's options before its operands.
        {{"--json", "test", "a"}, CommandKind::Test, true, {"a"}, ""},
        {{"trace", "--probes", "2", "a"}, CommandKind::Trace, false, {"a"}, ""},
        {{"list", "--run", "x.srt"}, CommandKind::List, false, {}, "x.srt"},
        {{"add", "--unchecked", "x.srt", "--json", "h"}, CommandKind::Add, true, {"h"}, "x.srt"},
        // After "--" nothing is an option, not even --json or --help.
        {{"test", "--", "--json", "--help"}, CommandKind::Test, false, {"--json", "--help"}, ""},
        {{"add", "x.srt", "--", "-h"}, CommandKind::Add, false, {"-h"}, "x.srt"},
        // Several targets; HOST PORT only where PORT is a number.
        {{"trace", "a", "b.lab", "[2001:db8::1]:22"}, CommandKind::Trace, false, {"a", "b.lab", "[2001:db8::1]:22"}, ""},
        {{"trace", "a", "443"}, CommandKind::Trace, false, {"a:443"}, ""},
        {{"trace", "a", "b", "-p", "22"}, CommandKind::Trace, false, {"a:22", "b:22"}, ""},
        {{"list", "x.srt", "--trace"}, CommandKind::List, false, {}, "x.srt"},
    };
    for (const Case& c : table) {
        const CliArguments a = cli::parseArguments(c.args);
        EXPECT_EQ(a.kind, c.kind) << c.args[0];
        EXPECT_EQ(a.json, c.json);
        EXPECT_EQ(a.targets, c.targets);
        EXPECT_EQ(a.file, c.file);
    }
    const CliArguments trace = cli::parseArguments({"trace", "a", "--max-hops=1", "--probes", "10", "--reference", "10"});
    EXPECT_EQ(trace.maxHops, 1);
    EXPECT_EQ(trace.probes, 10);
    EXPECT_EQ(trace.referenceMs, 10);
    EXPECT_TRUE(cli::parseArguments({"list", "x.srt", "--run"}).run);
    // A bare word after a bare host may be its service: the catalogue decides when the trace runs.
    for (const auto& [args, serviceOperand] : std::vector<std::pair<std::vector<std::string>, bool>>{
             {{"trace", "a", "https"}, true},
             {{"trace", "a", "b.lab"}, false},
             {{"trace", "a:80", "b"}, false},
             {{"trace", "a", "b", "c"}, false}})
        EXPECT_EQ(cli::parseArguments(args).serviceOperand, serviceOperand) << args[2];
    const CliArguments listTrace =
        cli::parseArguments({"list", "x.srt", "--trace", "--fast", "-m", "5", "-n", "--parallel", "4"});
    EXPECT_TRUE(listTrace.trace);
    EXPECT_TRUE(listTrace.fast && listTrace.numeric);
    EXPECT_EQ(listTrace.maxHops, 5);
    EXPECT_EQ(listTrace.parallel, 4);
    EXPECT_EQ(cli::parseArguments({"trace", "a", "b", "--parallel", "3"}).parallel, 3);
    // Fast traces of several targets measure their routers' budgets one target at a time.
    EXPECT_TRUE(cli::parseArguments({"trace", "a", "b", "--fast", "--rate-limits"}).rateLimits);
    EXPECT_TRUE(cli::parseArguments({"trace", "a", "b", "-N", "4", "--rate-limits"}).rateLimits);
    const CliArguments rounds = cli::parseArguments({"trace", "a", "--cycles=10", "--csv"});
    EXPECT_EQ(rounds.cycles, 10);
    EXPECT_TRUE(rounds.csv);
    EXPECT_FALSE(rounds.watch);
    const CliArguments watched = cli::parseArguments({"--json", "test", "a", "b", "--watch"});
    EXPECT_TRUE(watched.watch);
    EXPECT_EQ(watched.targets, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(cli::parseArguments({"test", "--count", "100000", "a"}).count, 100000);
    EXPECT_TRUE(cli::parseArguments({"add", "x.srt", "h", "--unchecked"}).unchecked);
}

TEST(CliArguments, Refused) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> table = {
        {{}, "no command given"},
        {{"scan"}, "unknown command 'scan'"},
        {{"test"}, "at least one TARGET"},
        {{"trace"}, "at least one TARGET"},
        {{"trace", "a", "b", "c", "--cycles", "2"}, "--cycles takes one TARGET"},
        {{"trace", "a", "b.lab", "--watch"}, "--watch takes one TARGET"},
        {{"trace", "a", "b.lab", "--rate-limits"}, "--rate-limits takes one TARGET, or several with --fast"},
        {{"trace", "a", "b.lab", "-N", "1", "--rate-limits"}, "--rate-limits takes one TARGET, or several with --fast"},
        {{"trace", "a", "b", "--parallel", "65"}, "--parallel: Enter an integer between 1 and 64."},
        {{"list", "x.srt", "--run", "--trace"}, "--run and --trace: choose one"},
        {{"list", "x.srt", "--fast"}, "go with --trace"},
        {{"list", "x.srt", "--run", "-m", "5"}, "go with --trace"},
        {{"list", "x.srt", "--parallel", "2"}, "go with --run or --trace"},
        {{"trace", "a:1", "2"}, "'a:1' names its port already; PORT goes with a bare host"},
        {{"test", "a", "b:80", "-p", "81"}, "'b:80' names its port already; -p goes with a bare host"},
        {{"trace", "a", "b:1", "-p", "80"}, "'b:1' names its port already; -p goes with a bare host"},
        {{"trace", "a", "-w", "0.05"}, "-w: Enter a number of seconds between 0.1 and 10."},
        {{"trace", "a", "-w", "10.5"}, "-w: Enter a number of seconds between 0.1 and 10."},
        {{"test", "a", "-w", "1e0"}, "-w: Enter a number of seconds"},
        {{"test", "a", "-w", "."}, "-w: Enter a number of seconds"},
        {{"test", "a", "-w", "-1"}, "-w: Enter a number of seconds"},
        {{"test", "a", "-w", "1", "--wait", "1000"}, "-w and --wait: choose one"},
        {{"list", "x.srt", "-w", "1"}, "go with --run"},
        {{"trace", "a", "-m", "0"}, "--max-hops: Enter an integer between 1 and 255."},
        {{"trace", "a", "-N", "17"}, "-N: Enter an integer between 1 and 16."},
        {{"trace", "a", "-N", "1", "--fast"}, "-N 1 and --fast: choose one"},
        {{"test", "a", "-m", "3"}, "unknown option '-m' for 'test'"},
        {{"trace", "a", "--max-hops", "0"}, "--max-hops: Enter an integer between 1 and 255."},
        {{"trace", "a", "--max-hops", "256"}, "--max-hops: Enter an integer between 1 and 255."},
        {{"trace", "a", "--probes", "11"}, "--probes: Enter an integer between 1 and 10."},
        {{"trace", "a", "--reference", "9"}, "--reference: Enter an integer between 10 and 5000."},
        {{"trace", "a", "--reference", "1e3"}, "--reference: Enter an integer."},
        {{"trace", "a", "--probes", " 3"}, "--probes: Enter an integer."},
        {{"trace", "a", "--probes"}, "--probes: a value is missing"},
        {{"trace", "a", "--max-hops", "99999999999999999999"}, "--max-hops: Enter an integer."},
        {{"test", "a", "--max-hops", "3"}, "unknown option '--max-hops' for 'test'"},
        {{"list", "x.srt", "--unchecked"}, "unknown option '--unchecked'"},
        {{"list", "x.srt", "--run=yes"}, "--run takes no value"},
        {{"add", "x.srt"}, "FILE.srt and one TARGET"},
        {{"list"}, "exactly one FILE.srt"},
        {{"list", "a.srt", "b.srt"}, "exactly one FILE.srt"},
        {{"add", "x.srt", "a", "b"}, "FILE.srt and one TARGET"},
        {{"--json=1", "test", "a"}, "--json takes no value"},
        {{"--max-hops", "3", "trace", "a"}, "unknown option '--max-hops'"},
        {{"help", "scan"}, "unknown command 'scan'"},
        {{"trace", "--max-hops", "-5", "a"}, "--max-hops: Enter an integer between 1 and 255."},
        {{"trace", "a", "--cycles", "0"}, "--cycles: Enter an integer between 1 and 100000."},
        {{"test", "a", "--count", "100001"}, "--count: Enter an integer between 1 and 100000."},
        {{"test", "a", "--cycles", "3"}, "unknown option '--cycles' for 'test'"},
        {{"trace", "a", "--count", "3"}, "unknown option '--count' for 'trace'"},
        {{"list", "x.srt", "--watch"}, "unknown option '--watch' for 'list'"},
        {{"trace", "a", "--watch", "--cycles", "2"}, "--cycles and --watch: choose one"},
        {{"--json", "test", "a", "--csv"}, "--csv and --json: choose one output form"},
        {{"trace", "a", "--watch=1"}, "--watch takes no value"},
        {{"test", "a", "--rate", "100"}, "--rate goes with --quick"},
        {{"test", "a", "--quick", "--rate", "0"}, "--rate: Enter an integer between 1 and 1000000."},
        {{"list", "x.srt", "--quick"}, "--quick goes with --run"},
        {{"list", "x.srt", "--trace", "--quick"}, "--quick goes with --run"},
        {{"trace", "a", "--quick"}, "unknown option '--quick' for 'trace'"},
        {{"trace", "a", "--multipath", "--confidence", "89"}, "--confidence: Enter an integer between 90 and 99."},
        {{"trace", "a", "--multipath", "--confidence", "100"}, "--confidence: Enter an integer between 90 and 99."},
        {{"trace", "a", "--confidence", "95"}, "--confidence goes with --multipath"},
        {{"trace", "a", "--multipath", "--paris"}, "--multipath and --paris: choose one"},
        {{"trace", "a", "--multipath", "--fast"}, "--multipath is a paced trace"},
        {{"trace", "a", "--multipath", "--cycles", "2"}, "--multipath traces one round"},
        {{"test", "a", "--paris"}, "unknown option '--paris' for 'test'"},
    };
    for (const auto& [args, message] : table) {
        try {
            cli::parseArguments(args);
            ADD_FAILURE() << "accepted: " << (args.empty() ? "" : args[0]);
        } catch (const cli::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST(CliArguments, HelpForEachCommand) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shown;     // each must be in the text
        std::vector<std::string> notShown;  // none may be
    };
    const std::vector<Case> table = {
        {{"--help"}, {"Usage: tolvane-cli", "test", "trace", "list", "add", "Exit status", "XDG_CONFIG_HOME"}, {}},
        {{"help"}, {"Usage: tolvane-cli", "Commands:"}, {}},
        {{"test", "--help"}, {"Usage: tolvane-cli test", "TARGET", "SIGINT", "port 80"}, {"--max-hops", "--run"}},
        {{"--json", "trace", "-h"}, {"Usage: tolvane-cli trace", "--max-hops", "--probes", "--reference", "1-255", "--parallel"}, {"--run"}},
        {{"help", "list"}, {"Usage: tolvane-cli list", "--run", "--trace", "--max-hops", "FILE.srt"}, {"--unchecked", "--cycles"}},
        {{"add", "x.srt", "h", "--help"}, {"Usage: tolvane-cli add", "--unchecked"}, {"--run"}},
    };
    for (const Case& c : table) {
        const CliArguments a = cli::parseArguments(c.args);
        ASSERT_EQ(a.kind, CommandKind::Help) << c.args[0];
        for (const std::string& text : c.shown) EXPECT_NE(a.helpText.find(text), std::string::npos) << text << "\n" << a.helpText;
        for (const std::string& text : c.notShown) EXPECT_EQ(a.helpText.find(text), std::string::npos) << text << "\n" << a.helpText;
        // Plain text: no escape sequences, whatever the terminal.
        EXPECT_EQ(a.helpText.find('\033'), std::string::npos);
    }
}

// Escape sequences (the progress line) only for a terminal that takes them.
TEST(CliProgress, EscapesOnlyForARealTerminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const char* saved = std::getenv("TERM");
    const std::string savedTerm = saved ? saved : "";
    struct Case {
        const char* term;  // nullptr: unset
        int fd;
        bool escapes;
    };
    const Case table[] = {
        {"xterm-256color", slave, true}, {"dumb", slave, false}, {"", slave, false},
        {nullptr, slave, false},         {"xterm", pipeFds[1], false},
    };
    for (const Case& c : table) {
        if (c.term) setenv("TERM", c.term, 1);
        else unsetenv("TERM");
        EXPECT_EQ(cli::Progress::takesEscapes(c.fd), c.escapes) << (c.term ? c.term : "(unset)") << " fd " << c.fd;
    }
    if (saved) setenv("TERM", savedTerm.c_str(), 1);
    else unsetenv("TERM");
    for (int fd : {master, slave, pipeFds[0], pipeFds[1]}) close(fd);
}

TEST(CliTargets, PortsFromTargets) {
    cli::CliCatalogue catalogue;
    const std::vector<std::pair<std::string, int>> table = {
        {"h", 80}, {"h:81", 81}, {"h:65535", 65535}, {"h:https", 443}, {"h:HTTPS", 443}, {"h:ssh", 22},
        {" h :80", 80}, {"h: 80 ", 80}, {"h:https   [ 443 ]", 443},
        {"h:0", -1}, {"h:65536", -1}, {"h:-1", -1}, {"h:8x", -1}, {"h:abc", -1}, {"h:no-such-service-name", -1},
        {"h:", -1}, {"h: ", -1}, {":80", -1}, {"  :80", -1}, {"", -1},
    };
    for (const auto& [text, port] : table) {
        try {
            const cli::Target t = cli::splitTarget(text);
            EXPECT_EQ(t.host, "h");
            EXPECT_EQ(cli::targetPort(t, catalogue), port) << text;
        } catch (const cli::UsageError& e) {
            EXPECT_EQ(port, -1) << text << ": " << e.what();
        }
    }
}

TEST(CliJson, Quoting) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\ttab", "\"line\\nfeed\\ttab\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x7f", "\"\\u007f\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},             // valid UTF-8 passes unchanged
        {"\xe2\x82\xac", "\"\xe2\x82\xac\""},           // three-byte sequence
        {"bad\xe9", "\"bad\\ufffd\""},                  // an 8-bit byte is not UTF-8
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},             // an overlong form is refused
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // so is a surrogate
    };
    for (const auto& [text, quoted] : table) EXPECT_EQ(results::JsonWriter::quoted(text), quoted);
}

// Control bytes never reach the terminal raw; everything else stays.
TEST(CliText, ControlBytesAreShownEscaped) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"srv.lab", "srv.lab"},
        {"srv\x01.lab", "srv\\x01.lab"},
        {"a\x1b[31mred", "a\\x1b[31mred"},       // ESC: a terminal command
        {"hidden\rshown", "hidden\\x0dshown"},   // CR: back to the line's start
        {"tab\tand\nline", "tab\\x09and\\x0aline"},
        {"del\x7f", "del\\x7f"},
        {"c1\xc2\x9b" "2J", "c1\\u009b2J"},       // U+009B: CSI on some terminals
        {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0"},  // UTF-8 text, no-break space included
    };
    for (const auto& [text, shown] : table) EXPECT_EQ(cli::terminalText(text), shown) << text;
}

TEST(CliJson, NumbersOfCells) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> table = {
        {"12", 12}, {" 4 ", 4}, {"0", 0}, {"-3", -3},
        {"", std::nullopt}, {"*", std::nullopt}, {"  *  ", std::nullopt}, {"12 ms", std::nullopt},
        {"Open", std::nullopt}, {"99999999999999999999", std::nullopt}, {"1e3", std::nullopt},
    };
    for (const auto& [text, number] : table) EXPECT_EQ(results::JsonWriter::numberIn(text), number) << "'" << text << "'";
}

TEST(CliJson, FractionsWithAtMostThreeDecimals) {
    const std::vector<std::pair<double, std::string>> table = {
        {100.0 / 3.0, "33.333"}, {50.0, "50"}, {0.0, "0"}, {-0.0001, "0"}, {1234.5, "1234.5"},
        {std::numeric_limits<double>::quiet_NaN(), "null"}, {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [number, text] : table) {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&buffer, &size);
        results::JsonWriter json(out);
        json.beginArray();
        json.number(number);
        json.endArray();
        std::fclose(out);
        EXPECT_EQ(std::string(buffer, size), "[\n" + text + "]") << number;  // one item of a top list per line
        std::free(buffer);
    }
}

TEST(CliJson, FinishClosesWhatIsOpen) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    results::JsonWriter json(out);
    json.beginObject();
    json.key("hops");
    json.beginArray();
    json.beginObject();
    json.key("hop");
    json.value(std::int64_t{1});
    json.key("probes");
    json.beginArray();
    json.beginObject();
    json.key("rtt_ms");  // interrupted before the value
    json.finish();
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size), "{\"hops\": [\n{\"hop\": 1, \"probes\": [{\"rtt_ms\": null}]}]}\n");
    std::free(buffer);
}

}  // namespace

// IPv6 literals: alone their colons are their own; in brackets a port may follow.
TEST(CliTargets, Ipv6TargetsSplitAtTheBracket) {
    cli::CliCatalogue catalogue;
    struct Case {
        const char* text;
        const char* host;
        int port;  // -1: refused
    };
    for (const Case& c : {Case{"[2001:db8:4::2]:80", "2001:db8:4::2", 80}, Case{"[2001:db8:4::2]", "2001:db8:4::2", 80},
                          Case{"2001:db8:4::2", "2001:db8:4::2", 80}, Case{"::1", "::1", 80},
                          Case{" [::1]:https ", "::1", 443}, Case{"[::1]:", "::1", -1}, Case{"[::1]:0", "::1", -1},
                          Case{"[ ::1 ]:22", "::1", 22}, Case{"[]:80", "", -1},
                          // What is left behind the bracket stays with the host, for the resolver to refuse.
                          Case{"[::1]x", "[::1]x", 80}}) {
        try {
            const cli::Target t = cli::splitTarget(c.text);
            EXPECT_EQ(t.host, c.host) << c.text;
            EXPECT_EQ(cli::targetPort(t, catalogue), c.port) << c.text;
        } catch (const cli::UsageError& e) {
            EXPECT_EQ(c.port, -1) << c.text << ": " << e.what();
        }
    }
}

// The options traceroute and tcptraceroute users type ask for what the long
// options ask for: the same targets, the same request laid over the settings.
TEST(CliArguments, PeerOptionsAreTheLongOnes) {
    TraceRequest base;
    base.hopCount = 30;
    base.probesPerHop = 3;
    base.firstTtl = 1;
    const auto request = [&](const std::vector<std::string>& args) {
        const CliArguments a = cli::parseArguments(args);
        const TraceRequest r = cli::withProbeOptions(base, a);
        std::ostringstream text;
        text << static_cast<int>(a.kind) << " " << a.file << " [";
        for (const std::string& t : a.targets) text << t << " ";
        text << "] hops " << r.hopCount << " probes " << r.probesPerHop << " first " << r.firstTtl << " wait "
             << r.timeoutMs << " source '" << r.sourceAddress << "' device '" << r.interfaceName << "' numeric "
             << r.numericHops << " fast " << r.fastTrace;
        return text.str();
    };
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> table = {
        {{"trace", "a", "-m", "12"}, {"trace", "a", "--max-hops", "12"}},
        {{"trace", "a", "--max-ttl=12"}, {"trace", "a", "--max-hops=12"}},
        {{"trace", "a", "-q", "1"}, {"trace", "a", "--probes", "1"}},
        {{"trace", "a", "-f", "3"}, {"trace", "a", "--first-ttl", "3"}},
        {{"trace", "-nq1", "-m5", "a"}, {"trace", "--numeric", "--probes=1", "--max-hops=5", "a"}},
        {{"trace", "a", "-s", "127.0.0.1"}, {"trace", "a", "--source", "127.0.0.1"}},
        {{"test", "a", "-i", "lo"}, {"test", "a", "--interface", "lo"}},
        {{"trace", "-n", "a"}, {"trace", "--numeric", "a"}},
        {{"trace", "a", "-w", "2"}, {"trace", "a", "--wait", "2000"}},
        {{"test", "a", "-w", "0.25"}, {"test", "a", "--wait", "250"}},
        {{"test", "a", "-w", "1.2345"}, {"test", "a", "--wait", "1235"}},
        {{"list", "x.srt", "--run", "-w", ".1"}, {"list", "x.srt", "--run", "--wait", "100"}},
        {{"trace", "a", "-w10"}, {"trace", "a", "--wait=10000"}},
        {{"trace", "a", "-N", "8"}, {"trace", "a", "--fast"}},
        {{"trace", "a", "-N", "16", "--fast"}, {"trace", "a", "--fast"}},
        {{"trace", "a", "-p", "443"}, {"trace", "a:443"}},
        {{"trace", "2001:db8::1", "443"}, {"trace", "[2001:db8::1]:443"}},
        {{"trace", "-p", "443", "[2001:db8::1]"}, {"trace", "[2001:db8::1]:443"}},
        {{"test", "-p", "81", "a", "b"}, {"test", "a:81", "b:81"}},
    };
    for (const auto& [alias, longForm] : table) EXPECT_EQ(request(alias), request(longForm)) << alias.back();
    // --quick asks the settings' port tests for the quick test; --rate sets its budget, 5000 by default.
    const TraceRequest quick = cli::withProbeOptions(base, cli::parseArguments({"list", "x.srt", "--run", "--quick"}));
    EXPECT_TRUE(quick.quickTest);
    EXPECT_EQ(quick.sendRate, 5000u);
    EXPECT_EQ(cli::withProbeOptions(base, cli::parseArguments({"test", "a", "--quick", "--rate", "200"})).sendRate, 200u);
    EXPECT_FALSE(cli::withProbeOptions(base, cli::parseArguments({"test", "a"})).quickTest);
    // --paris keeps one flow; --multipath asks for 95 % unless --confidence says otherwise.
    EXPECT_TRUE(cli::withProbeOptions(base, cli::parseArguments({"trace", "a", "--paris"})).keepOneFlow);
    EXPECT_FALSE(cli::withProbeOptions(base, cli::parseArguments({"trace", "a"})).keepOneFlow);
    EXPECT_EQ(cli::withProbeOptions(base, cli::parseArguments({"trace", "a"})).multipathConfidence, 0u);
    EXPECT_EQ(cli::withProbeOptions(base, cli::parseArguments({"trace", "a", "--multipath"})).multipathConfidence, 95u);
    EXPECT_EQ(cli::withProbeOptions(base, cli::parseArguments({"trace", "a", "--multipath", "--confidence", "99"}))
                  .multipathConfidence,
              99u);
    // -N 1 is a paced trace, even where the stored setting asks for a fast one.
    base.fastTrace = true;
    EXPECT_FALSE(cli::withProbeOptions(base, cli::parseArguments({"trace", "a", "-N", "1"})).fastTrace);
}

TEST(CliArguments, FamilyFlagsChooseTheAnswerAndExcludeEachOther) {
    TraceRequest base;
    base.hopCount = 30;
    base.firstTtl = 1;
    EXPECT_EQ(cli::withProbeOptions(base, cli::parseArguments({"test", "-6", "server"})).family, net::FamilyChoice::OnlyIpv6);
    EXPECT_EQ(cli::withProbeOptions(base, cli::parseArguments({"trace", "-4", "server"})).family, net::FamilyChoice::OnlyIpv4);
    EXPECT_EQ(cli::withProbeOptions(base, cli::parseArguments({"test", "server"})).family, net::FamilyChoice::PreferIpv4);
    EXPECT_THROW(cli::parseArguments({"test", "-4", "-6", "server"}), cli::UsageError);
}
