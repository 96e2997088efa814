#include "results/CellText.h"

#include <cerrno>
#include <cstdlib>

#include "net/TextHelpers.h"

namespace results {

long leadingInteger(const std::string& text) {
    // strtol skips leading white space, takes a sign and digits, and clamps on
    // overflow to LONG_MIN/LONG_MAX, which is the clamping we want.
    errno = 0;
    return std::strtol(text.c_str(), nullptr, 10);
}

std::string hopNumberText(std::int32_t hopIndex) {
    return formatString("%2d ", static_cast<int>(static_cast<std::int64_t>(hopIndex) + 1));
}

std::string traceHeaderText(const std::string& name, const std::string& address, const std::string& port,
                            const std::string& service) {
    // A row whose test never ran has no address (and perhaps no service) yet:
    // no empty brackets for what is not known.
    std::string text = "Tracing route to " + name;
    if (!address.empty()) text += " [" + address + "]";
    text += " on port " + port;
    if (!service.empty()) text += " [" + service + "]";
    return text;
}

std::string connectingText(const std::string& name, const std::string& port) {
    return "Connecting to " + name + " on port [" + port + "]";
}

}  // namespace results
