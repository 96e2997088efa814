#include "trace/IcmpText.h"

#include "net/TextHelpers.h"

namespace {

// Destination-unreachable codes as RFC 792, 1122 and 1812 name them.
const char* const kUnreachableCodes[] = {
    "network unreachable",
    "host unreachable",
    "protocol unreachable",
    "port unreachable",
    "fragmentation needed and DF set",
    "source route failed",
    "destination network unknown",
    "destination host unknown",
    "source host isolated",
    "network administratively prohibited",
    "host administratively prohibited",
    "network unreachable for type of service",
    "host unreachable for type of service",
    "communication administratively prohibited",
    "host precedence violation",
    "precedence cutoff in effect",
};

const char* const kRedirectCodes[] = {
    "redirect for the network",
    "redirect for the host",
    "redirect for the type of service and network",
    "redirect for the type of service and host",
};

const char* const kTimeExceededCodes[] = {
    "time to live exceeded in transit",
    "fragment reassembly time exceeded",
};

template <std::size_t N>
std::string coded(const char* message, const char* const (&codes)[N], std::int32_t code) {
    if (code < 0) return message;  // the code is not known
    if (code >= 0 && static_cast<std::size_t>(code) < N) return std::string(message) + ", " + codes[code];
    return formatString("%s, code %d", message, static_cast<int>(code));
}

}  // namespace

std::string icmpMessageText(std::int32_t type, std::int32_t code) {
    switch (type) {
        case 3: return coded("destination unreachable", kUnreachableCodes, code);
        case 4: return "source quench";
        case 5: return coded("redirect", kRedirectCodes, code);
        case 11: return coded("time exceeded", kTimeExceededCodes, code);
        default: return formatString("ICMP type %d, code %d", static_cast<int>(type), static_cast<int>(code));
    }
}

std::string icmpReasonText(const net::InetAddress& sender, std::int32_t type, std::int32_t code) {
    return sender.toString() + ": " + icmpMessageText(type, code);
}
