#include "packet/PacketException.h"

#include <unistd.h>

namespace packet {

std::string userText(const PacketException& e) {
    const std::string& text = e.message;
    // "Class::operation Failed: rest" or "operation: rest".
    const std::size_t failed = text.find(" Failed: ");
    const std::size_t colon = text.find(": ");
    if (failed != std::string::npos && text.substr(0, failed).find("::") != std::string::npos)
        return text.substr(failed + 9);
    if (colon != std::string::npos && text.substr(0, colon).find("::") != std::string::npos)
        return text.substr(colon + 2);
    return text;
}

std::string missingCapabilityText(const std::string& what) {
    // The program that tried is the one that needs the capability: the probe
    // helper in the front ends, the program itself when it captures in-process.
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string("tolvane-probe");
    const std::string name = path.substr(path.rfind('/') + 1);
    return name + " lacks cap_net_raw, so it cannot " + what + "; give it the capability with: sudo setcap cap_net_raw+ep " +
           path;
}

}  // namespace packet
