// tolvane-cli: the engine from the command line. Port tests, trace routes and
// server lists, printed with the same cell rules the windows use.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cli/CliArguments.h"
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/TerminalText.h"

namespace {

bool standardOutputClosed = false;

// A standard stream the program was started without is held by /dev/null, so
// that no capture or helper channel opened later takes its number (and the
// results with it); a closed standard output is still reported at the end.
void holdClosedStandardStreams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) standardOutputClosed = true;
        const int held = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

// As coreutils do: results that did not all reach standard output make the
// command fail, with the reason on standard error (a signal's status stands).
int closeStandardOutput(int status) {
    int error = standardOutputClosed ? EBADF : 0;
    bool failed = standardOutputClosed;
    errno = 0;
    if (std::fflush(stdout) != 0) {
        failed = true;
        if (!error) error = errno;
    }
    if (std::ferror(stdout)) failed = true;
    errno = 0;
    if (std::fclose(stdout) != 0 && !standardOutputClosed) {
        failed = true;
        if (!error) error = errno;
    }
    if (!failed) return status;
    if (error) std::fprintf(stderr, "tolvane-cli: write error: %s\n", std::strerror(error));
    else std::fputs("tolvane-cli: write error\n", stderr);
    return status >= 128 ? status : cli::kExitOutput;
}

// --json among the global options, for a command line that could not be taken apart.
bool asksForJson(const std::vector<std::string>& args) {
    const auto end = std::find(args.begin(), args.end(), "--");
    return std::find(args.begin(), end, "--json") != end;
}

int run(const std::vector<std::string>& args) {
    using namespace cli;
    bool json = asksForJson(args);
    try {
        const CliArguments a = parseArguments(args);
        json = a.json;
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
            case CommandKind::Watch: return runWatchCommand(context, a);
            default: return kExitOk;
            }
        } catch (const UsageError& e) {
            context.progress.clear();
            if (context.json.begun()) throw;
            return context.fail(e.what(), kExitUsage);
        }
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tolvane-cli: %s\n", terminalText(e.what()).c_str());
        if (json) {
            results::JsonWriter document(stdout);
            CliContext::writeErrorDocument(document, e.what());
        }
        return kExitUsage;
    }
}

}  // namespace

int main(int argc, char** argv) {
    holdClosedStandardStreams();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return closeStandardOutput(run(args));
}
