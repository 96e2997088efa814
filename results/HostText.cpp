#include "results/HostText.h"

#include "results/PortText.h"

namespace results {

HostText splitHostText(const std::string& text) {
    HostText out;
    const std::string all = trimmedText(text);
    const auto close = all.find(']');
    if (!all.empty() && all.front() == '[' && close != std::string::npos) {
        out.host = trimmedText(all.substr(1, close - 1));
        const std::string rest = all.substr(close + 1);
        out.hasPort = !rest.empty() && rest.front() == ':';
        if (out.hasPort) out.portText = rest.substr(1);
        // Anything else behind the bracket stays with the host, for the resolver to refuse.
        else if (!rest.empty()) out.host = all;
        return out;
    }
    const auto colon = all.find(':');
    // Two colons or more and no brackets: an IPv6 literal, which carries no port.
    if (colon == std::string::npos || all.find(':', colon + 1) != std::string::npos) {
        out.host = all;
        return out;
    }
    out.host = trimmedText(all.substr(0, colon));
    out.portText = all.substr(colon + 1);
    out.hasPort = true;
    return out;
}

}  // namespace results
