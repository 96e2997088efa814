#include "cli/TargetText.h"

#include "cli/CliArguments.h"
#include "results/PortText.h"

namespace cli {

Target splitTarget(const std::string& text) {
    Target t;
    const auto colon = text.find(':');
    t.host = results::trimmedText(text.substr(0, colon));
    if (colon != std::string::npos) {
        t.portText = text.substr(colon + 1);
        if (results::trimmedText(t.portText).empty()) throw UsageError("'" + text + "': a port or service is missing after the colon");
    }
    if (t.host.empty()) throw UsageError("'" + text + "': the host is missing");
    return t;
}

std::uint16_t targetPort(const Target& target, CliCatalogue& catalogue) {
    // The same rule as the add-server dialog's port field.
    const results::PortChoice choice = results::portFromEntry(target.portText, catalogue.nameToPort());
    if (!choice) throw UsageError(choice.problem + " " + results::kPortForms);
    return *choice.port;
}

}  // namespace cli
