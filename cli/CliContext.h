// What every command of tolvane-cli shares: the output form (text or one JSON
// document), the progress line, the catalogue, the stored trace settings, and
// how the run went, which decides the exit status.
#pragma once

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/CliCatalogue.h"
#include "cli/JsonWriter.h"
#include "cli/Progress.h"
#include "trace/TraceRequest.h"

namespace cli {

enum ExitStatus {
    kExitOk = 0,
    kExitUsage = 2,        // a usage error or an invalid file
    kExitCapture = 3,      // the capture could not be used
    kExitUnresolved = 4,   // a target's host could not be resolved
    kExitInterrupted = 130,
};

class CliContext {
public:
    explicit CliContext(bool jsonOutput) : json(stdout), jsonOutput_(jsonOutput) {}

    bool jsonOutput() const { return jsonOutput_; }

    // A line of results on standard output (text form), after wiping the progress line.
    void print(const std::string& line);
    // "tolvane-cli: " + text on standard error.
    void error(const std::string& text);

    // The stored trace settings, read once.
    const TraceRequest& settings();

    void noteUnresolved() { unresolved_ = true; }
    void noteCaptureFailed() { captureFailed_ = true; }
    void noteInterrupted() { interrupted_ = true; }
    bool interrupted() const { return interrupted_; }

    // Ctrl+C first, then a capture that could not be used, then an unresolved host.
    int exitStatus() const;

    // Installs the notifier through which the engine reports the missing or
    // stopped capture: the text goes to standard error and the run counts as
    // one whose capture could not be used.
    static void installCaptureNotifier();

    JsonWriter json;
    Progress progress;
    CliCatalogue catalogue;

private:
    bool jsonOutput_;
    bool unresolved_ = false;
    bool captureFailed_ = false;
    bool interrupted_ = false;
    std::optional<TraceRequest> settings_;
};

}  // namespace cli
