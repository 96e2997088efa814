#include "results/ServiceName.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <vector>

#include "net/TextHelpers.h"

namespace results {

std::optional<std::string> systemServiceName(std::uint16_t port) {
    // The reentrant form: the window thread looks services up while workers resolve hosts.
    servent entry{};
    servent* found = nullptr;
    std::vector<char> buffer(1024);
    for (int attempt = 0; attempt < 6; ++attempt) {
        const int rc = getservbyport_r(htons(port), nullptr, &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || found->s_name == nullptr) return std::nullopt;
        return std::string(found->s_name);
    }
    return std::nullopt;
}

std::optional<std::uint16_t> systemServicePort(const std::string& name) {
    if (name.empty()) return std::nullopt;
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
        const auto port = ntohs(static_cast<std::uint16_t>(found->s_port));
        if (port == 0) return std::nullopt;
        return port;
    }
    return std::nullopt;
}

std::string serviceNameFor(std::uint16_t port, const CatalogueLookup& catalogue) {
    if (auto name = systemServiceName(port)) return *name;
    if (catalogue) {
        if (auto name = catalogue(formatString("%d", static_cast<int>(port)))) return *name;
    }
    return {};
}

}  // namespace results
