#include "cli/CliContext.h"

#include <unistd.h>

#include <mutex>
#include <set>

#include "cli/Interrupt.h"
#include "cli/TerminalText.h"
#include "settings/TraceSettings.h"
#include "trace/Notifier.h"

namespace cli {

namespace {
// Set on a worker thread by the notifier, read on the main thread at the end.
std::atomic<bool> captureMessageShown{false};
}  // namespace

void CliContext::print(const std::string& line) {
    progress.clear();
    std::fputs(terminalText(line).c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void CliContext::error(const std::string& text) {
    progress.clear();
    std::fprintf(stderr, "tolvane-cli: %s\n", terminalText(text).c_str());
    std::fflush(stderr);
}

int CliContext::fail(const std::string& text, int status) {
    error(text);
    if (jsonOutput_ && !json.begun()) writeErrorDocument(json, text);
    return status;
}

void CliContext::writeErrorDocument(results::JsonWriter& json, const std::string& text) {
    json.beginObject();
    json.key("schema");
    json.value(results::kJsonSchemaVersion);
    json.key("error");
    json.value(text);
    json.finish();
}

const TraceRequest& CliContext::settings() {
    if (!settings_) settings_ = traceSettings::load();
    return *settings_;
}

const std::vector<net::LocalSubnet>& CliContext::localSubnets() {
    if (!localSubnets_) localSubnets_ = net::localSubnets();
    return *localSubnets_;
}

int CliContext::exitStatus() const {
    if (interrupted_) return 128 + interruptSignal();
    if (captureFailed_ || captureMessageShown.load()) return kExitCapture;
    if (runFailed_) return kExitRunFailed;
    if (unresolved_) return kExitUnresolved;
    if (refusedRow_) return kExitUsage;
    return kExitOk;
}

void CliContext::noteCaptureProblem() { captureFailed_ = true; }

void CliContext::installCaptureNotifier() {
    setUserNotifier([](const std::string& text) {
        captureMessageShown.store(true);
        // Every server of a command meets the same missing capability: it is
        // said once, also when several traces' workers meet it at once.
        static std::mutex sayingOne;
        const std::lock_guard<std::mutex> one(sayingOne);
        static std::set<std::string> said;
        if (!said.insert(text).second) return;
        // Wipe a progress line first, where there is one.
        std::fprintf(stderr, "%s%s\n", Progress::takesEscapes(STDERR_FILENO) ? "\r\033[K" : "",
                     terminalText(text).c_str());
        std::fflush(stderr);
    });
}

}  // namespace cli
