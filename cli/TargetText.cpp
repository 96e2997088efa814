#include "cli/TargetText.h"

#include "cli/CliArguments.h"
#include "results/HostText.h"
#include "results/PortText.h"

namespace cli {

Target splitTarget(const std::string& text) {
    Target t;
    const results::HostText split = results::splitHostText(text);
    t.host = split.host;
    if (split.hasPort) {
        t.portText = split.portText;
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
