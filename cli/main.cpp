// tolvane-cli: the engine from the command line. Port tests, trace routes and
// server lists, printed with the same cell rules the windows use.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliArguments.h"
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"

int main(int argc, char** argv) {
    using namespace cli;
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        const CliArguments a = parseArguments(args);
        if (a.kind == CommandKind::Help) {
            std::fputs(a.helpText.c_str(), stdout);
            if (!a.helpText.empty() && a.helpText.back() != '\n') std::fputc('\n', stdout);
            return kExitOk;
        }
        if (a.kind == CommandKind::Version) {
            std::puts("tolvane-cli " TOLVANE_VERSION);
            return kExitOk;
        }
        installInterruptHandler();
        CliContext::installCaptureNotifier();
        CliContext context(a.json);
        try {
            switch (a.kind) {
            case CommandKind::Test: return runTestCommand(context, a);
            case CommandKind::Trace: return runTraceCommand(context, a);
            case CommandKind::List: return runListCommand(context, a);
            case CommandKind::Add: return runAddCommand(context, a);
            default: return kExitOk;
            }
        } catch (const UsageError&) {
            context.progress.clear();
            throw;
        }
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tolvane-cli: %s\n", e.what());
        return kExitUsage;
    }
}
