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

// ICMPv6 destination-unreachable codes as RFC 4443 and 6550 name them.
const char* const kUnreachableV6Codes[] = {
    "no route to destination",
    "communication with destination administratively prohibited",
    "beyond scope of source address",
    "address unreachable",
    "port unreachable",
    "source address failed ingress/egress policy",
    "reject route to destination",
    "error in source routing header",
};

const char* const kTimeExceededV6Codes[] = {
    "hop limit exceeded in transit",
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

std::string icmpv6MessageText(std::int32_t type, std::int32_t code) {
    switch (type) {
        case 1: return coded("destination unreachable", kUnreachableV6Codes, code);
        case 2: return "packet too big";
        case 3: return coded("time exceeded", kTimeExceededV6Codes, code);
        default: return formatString("ICMPv6 type %d, code %d", static_cast<int>(type), static_cast<int>(code));
    }
}

std::string icmpReasonText(const net::InetAddress& sender, std::int32_t type, std::int32_t code) {
    return sender.toString() + ": " + (sender.isIpv6() ? icmpv6MessageText(type, code) : icmpMessageText(type, code));
}
