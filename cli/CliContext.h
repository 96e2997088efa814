// What every command of tolvane-cli shares: the output form (text or one JSON
// document), the progress line, the catalogue, the stored trace settings, and
// how the run went, which decides the exit status.
#pragma once

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliCatalogue.h"
#include "cli/Progress.h"
#include "net/AddressRules.h"
#include "results/JsonWriter.h"
#include "trace/TraceRequest.h"

namespace cli {

enum ExitStatus {
    kExitOk = 0,
    kExitOutput = 1,       // standard output could not be written (a full disk, a closed stream)
    kExitUsage = 2,        // a usage error, an invalid file, or a saved row whose port names no port
    kExitCapture = 3,      // the capture could not be used (or its helper could not run)
    kExitUnresolved = 4,   // a target's host could not be resolved
    kExitRunFailed = 5,    // the probe helper failed or was killed in the middle of a run
    kExitNotWritten = 6,   // add could not write the list (or take its lock); the file is as it was
    kExitInterrupted = 130,  // 128 + the signal: 130 SIGINT, 129 SIGHUP, 143 SIGTERM
};

class CliContext {
public:
    explicit CliContext(bool jsonOutput) : json(stdout), jsonOutput_(jsonOutput) {}

    bool jsonOutput() const { return jsonOutput_; }

    // A line of results on standard output (text form), after wiping the progress line.
    void print(const std::string& line);
    // "tolvane-cli: " + text on standard error.
    void error(const std::string& text);
    // A command that ends on a failure before its results: the text on standard
    // error, and under --json, when no document has begun, a document that
    // holds only the error. Returns status.
    int fail(const std::string& text, int status);
    // The document of a failure under --json: {"schema": 1, "error": text}.
    static void writeErrorDocument(results::JsonWriter& json, const std::string& text);

    // The stored trace settings, read once.
    const TraceRequest& settings();
    // This host's IPv4 subnets, read once a command (the rules for every server of a list).
    const std::vector<net::LocalSubnet>& localSubnets();

    void noteUnresolved() { unresolved_ = true; }
    void noteCaptureFailed() { captureFailed_ = true; }
    // A probe whose capture could not be used (its reason reaches standard
    // error through the notifier, once per command however many servers meet it).
    void noteCaptureProblem();
    // The run ended by a failure: before it began (the helper could not run:
    // exit 3) or in its middle (exit 5).
    void noteRunFailed(bool started) { (started ? runFailed_ : captureFailed_) = true; }
    void noteRefusedRow() { refusedRow_ = true; }
    void noteInterrupted() { interrupted_ = true; }
    bool interrupted() const { return interrupted_; }

    // A stop by signal first, then a capture that could not be used, a failed
    // run, an unresolved host, a refused row.
    int exitStatus() const;

    // Installs the notifier through which the engine reports the missing or
    // stopped capture: the text goes to standard error (once per text) and the
    // run counts as one whose capture could not be used.
    static void installCaptureNotifier();

    results::JsonWriter json;
    Progress progress;
    CliCatalogue catalogue;

private:
    bool jsonOutput_;
    bool unresolved_ = false;
    bool captureFailed_ = false;
    bool runFailed_ = false;
    bool refusedRow_ = false;
    bool interrupted_ = false;
    std::optional<TraceRequest> settings_;
    std::optional<std::vector<net::LocalSubnet>> localSubnets_;
};

}  // namespace cli
