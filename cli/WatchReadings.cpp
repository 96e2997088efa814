#include "cli/WatchReadings.h"

namespace cli {

std::uint32_t pathHash(const PathReading& path) {
    std::uint32_t hash = 2166136261u;
    const auto add = [&](const std::string& text) {
        for (const char c : text) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 16777619u;
        }
    };
    for (std::size_t i = 0; i < path.hops.size(); ++i) {
        if (i) add("|");
        add(path.hops[i].address.empty() ? "*" : path.hops[i].address);
    }
    return hash;
}

std::string verdictOf(const std::string& status) {
    if (status == "Open") return "open";
    if (status == "Closed") return "closed";
    if (status == "Timeout") return "filtered";
    return "error";
}

std::string failureReason(const std::string& status, const std::string& reasonText, bool resolved) {
    if (status == "Open") return {};
    if (status == "Closed") return "refused";
    if (status == "Timeout") return "timeout";
    if (!resolved) return "host_not_found";
    const auto has = [&](const char* words) { return reasonText.find(words) != std::string::npos; };
    if (has("prohibited")) return "admin_prohibited";
    if (has("unreachable") || has("no route")) return "no_route";
    if (has("capture")) return "capture";
    return "error";
}

}  // namespace cli
