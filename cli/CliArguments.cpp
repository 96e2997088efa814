#include "cli/CliArguments.h"

#include <cerrno>
#include <cstdlib>

#include "traceview/TraceSettings.h"

namespace cli {

namespace {

// The settings dialog's own messages, so the command line refuses what it refuses.
int rangeChecked(const std::string& option, const std::string& text, const traceSettings::Setting& setting) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    const bool integer = !text.empty() && end && *end == '\0' && errno == 0 &&
                         text.find_first_of(" \t\n") == std::string::npos;
    if (!integer) throw UsageError(option + ": Enter an integer.");
    if (!setting.contains(value))
        throw UsageError(option + ": Enter an integer between " + std::to_string(setting.range.min) + " and " +
                         std::to_string(setting.range.max) + ".");
    return static_cast<int>(value);
}

CommandKind commandOf(const std::string& word) {
    if (word == "test") return CommandKind::Test;
    if (word == "trace") return CommandKind::Trace;
    if (word == "list") return CommandKind::List;
    if (word == "add") return CommandKind::Add;
    if (word == "help" || word == "--help" || word == "-h") return CommandKind::Help;
    if (word == "--version") return CommandKind::Version;
    throw UsageError("unknown command '" + word + "' (try --help)");
}

}  // namespace

CliArguments parseArguments(const std::vector<std::string>& args) {
    CliArguments a;
    if (args.empty()) throw UsageError("no command given (try --help)");
    a.kind = commandOf(args[0]);
    if (a.kind == CommandKind::Help || a.kind == CommandKind::Version) return a;

    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const auto takeValue = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= args.size()) throw UsageError(name + ": a value is missing");
            return args[++i];
        };
        const auto flag = [&](bool& target) {
            if (inlineValue) throw UsageError(name + " takes no value");
            target = true;
        };
        const bool trace = a.kind == CommandKind::Trace;
        if (name == "--help" || name == "-h") {
            a.kind = CommandKind::Help;
            return a;
        } else if (name == "--json") {
            flag(a.json);
        } else if (name == "--run" && a.kind == CommandKind::List) {
            flag(a.run);
        } else if (name == "--unchecked" && a.kind == CommandKind::Add) {
            flag(a.unchecked);
        } else if (name == "--max-hops" && trace) {
            a.maxHops = rangeChecked(name, takeValue(), traceSettings::kMaxHops);
        } else if (name == "--probes" && trace) {
            a.probes = rangeChecked(name, takeValue(), traceSettings::kProbesPerHop);
        } else if (name == "--reference" && trace) {
            a.referenceMs = rangeChecked(name, takeValue(), traceSettings::kReferenceTimeMs);
        } else {
            throw UsageError("unknown option '" + name + "' for '" + args[0] + "' (try --help)");
        }
    }

    switch (a.kind) {
    case CommandKind::Test:
        if (operands.empty()) throw UsageError("test: at least one TARGET is needed");
        a.targets = operands;
        break;
    case CommandKind::Trace:
        if (operands.size() != 1) throw UsageError("trace: exactly one TARGET is needed");
        a.targets = operands;
        break;
    case CommandKind::List:
        if (operands.size() != 1) throw UsageError("list: exactly one FILE.srt is needed");
        a.file = operands[0];
        break;
    case CommandKind::Add:
        if (operands.size() != 2) throw UsageError("add: FILE.srt and one TARGET are needed");
        a.file = operands[0];
        a.targets = {operands[1]};
        break;
    default:
        break;
    }
    return a;
}

const char* usageText() {
    return "Usage: tolvane-cli COMMAND [OPTIONS]\n"
           "\n"
           "Port tests and TCP trace routes with the Tolvane engine.\n"
           "\n"
           "Commands:\n"
           "  test TARGET...              test each target's TCP port in turn (three probes, 1000 ms)\n"
           "  trace TARGET [--max-hops N] [--probes N] [--reference MS]\n"
           "                              trace the route to the target's port; the options default\n"
           "                              to the stored trace settings (1-255 hops, 1-10 probes,\n"
           "                              10-5000 ms)\n"
           "  list FILE.srt [--run]       show the servers of a list; --run tests every checked one\n"
           "  add FILE.srt TARGET [--unchecked]\n"
           "                              append a server to a list, creating the file\n"
           "\n"
           "TARGET is HOST, HOST:PORT or HOST:SERVICE (port 80 when none is given).\n"
           "\n"
           "Options:\n"
           "  --json      one JSON document on standard output instead of text\n"
           "  --help      this text\n"
           "  --version   the program's version\n"
           "\n"
           "Exit status: 0 the command ran, 2 usage error or invalid file, 3 the capture could not\n"
           "be used, 4 a host could not be resolved, 130 stopped by Ctrl+C.\n"
           "See tolvane-cli(1).\n";
}

}  // namespace cli
