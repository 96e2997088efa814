#include "cli/TargetText.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include "cli/CliArguments.h"
#include "results/PortText.h"

namespace cli {

namespace {

bool allDigits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<std::uint16_t> systemServicePort(const std::string& name) {
    servent entry{};
    servent* found = nullptr;
    std::vector<char> buffer(1024);
    for (int attempt = 0; attempt < 6; ++attempt) {
        const int rc = getservbyname_r(name.c_str(), "tcp", &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr) return std::nullopt;
        return ntohs(static_cast<std::uint16_t>(found->s_port));
    }
    return std::nullopt;
}

}  // namespace

Target splitTarget(const std::string& text) {
    Target t;
    const auto colon = text.find(':');
    t.host = text.substr(0, colon);
    if (colon != std::string::npos) {
        t.portText = text.substr(colon + 1);
        if (t.portText.empty()) throw UsageError("'" + text + "': a port or service is missing after the colon");
    }
    if (t.host.empty()) throw UsageError("'" + text + "': the host is missing");
    return t;
}

std::uint16_t targetPort(const Target& target, CliCatalogue& catalogue) {
    const std::string& p = target.portText;
    if (p.empty()) return 80;
    if (allDigits(p)) {
        if (p.size() > 5 || std::stol(p) > 65535) throw UsageError("'" + p + "': a port is a number from 0 to 65535");
        return static_cast<std::uint16_t>(std::stol(p));
    }
    const unsigned char first = static_cast<unsigned char>(p[0]);
    if (std::isdigit(first) || std::isspace(first) || first == '-' || first == '+')
        throw UsageError("'" + p + "': a port is a number from 0 to 65535");
    if (auto port = systemServicePort(p)) return *port;
    if (auto exact = catalogue.nameToPort()(p)) {
        const std::uint16_t port = results::portOfRow(*exact, {});
        if (port != 0) return port;
    }
    if (const std::uint16_t port = results::portFromEntry(p, catalogue.nameToPort(), catalogue.portToName()))
        return port;
    throw UsageError("'" + p + "': unknown service name");
}

}  // namespace cli
