#include "cli/UsageText.h"

#include <utility>

namespace cli {

const char* const kHelpFooter =
    "TARGET is HOST, HOST:PORT or HOST:SERVICE; HOST is a name, a dotted IPv4 address or an IPv6\n"
    "address, in brackets before a port ([2001:db8::1]:443). Without a port, port 80 is probed.\n"
    "PORT is 1 to 65535, SERVICE a service name in any case; a port text that names no port\n"
    "(0 among them) is refused, never probed as another port.\n"
    "\n"
    "Exit status: 0 the command ran (whatever the ports answered), 2 a usage error, a refused\n"
    "port or a file that is not a server list (never overwritten), 3 the capture could not be\n"
    "used, 4 a host could not be resolved, 5 the probe helper failed during the run, 128 + the\n"
    "signal (130 SIGINT, 143 SIGTERM, 129 SIGHUP): the run stops at its next probe, what was\n"
    "measured is printed and the JSON document is closed; a second signal ends the program.\n"
    "\n"
    "Trace settings (the trace options' defaults) are read from\n"
    "$XDG_CONFIG_HOME/Marrowby/Tolvane.conf (~/.config/Marrowby/Tolvane.conf when\n"
    "XDG_CONFIG_HOME is unset), section [TraceSettings]: MaxHops, PingsPerHop,\n"
    "SlowResponseTime, the window program's \"TCP Trace Route Settings\".\n"
    "See tolvane-cli(1).";

std::string UsageFormatter::make_usage(const CLI::App* app, std::string) const {
    static const std::pair<const char*, const char*> lines[] = {
        {"tolvane-cli", "tolvane-cli [--json] COMMAND [OPTIONS] OPERANDS..."},
        {"test", "tolvane-cli test [--json | --csv] [--count N | --watch] [--parallel N] [--quick [--rate PPS]] [-p PORT] [PROBE OPTIONS] TARGET..."},
        {"trace", "tolvane-cli trace [--json | --csv] [-m N] [-q N] [--reference MS] [-f N] [-n] [--fast | -N N] "
                  "[--rate-limits] [--middleboxes] [--cycles N | --watch] [--parallel N] [-p PORT] [PROBE OPTIONS] TARGET... | HOST [PORT]"},
        {"list", "tolvane-cli list [--json] [--run [--quick [--rate PPS]] | --trace [TRACE OPTIONS]] [--csv] "
                 "[--parallel N] [PROBE OPTIONS] FILE.srt"},
        {"add", "tolvane-cli add [--json] [--unchecked] FILE.srt TARGET"},
        {"help", "tolvane-cli help [COMMAND]"},
    };
    for (const auto& [name, line] : lines)
        if (app->get_name() == name) return std::string("Usage: ") + line + "\n";
    return {};
}

}  // namespace cli
