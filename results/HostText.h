// How a target text splits into a host and a port text, for the command line and
// the add-server dialog alike: "host", "host:port", an IPv6 literal alone
// ("2001:db8::1", whose colons are its own) or in brackets, with or without a
// port ("[2001:db8::1]:443"). The host comes back without brackets.
#pragma once

#include <string>

namespace results {

struct HostText {
    std::string host;      // trimmed; no brackets
    std::string portText;  // after the port's colon, as given; empty when none
    bool hasPort = false;  // a colon introduced a port text (which may be empty)
};

HostText splitHostText(const std::string& text);

}  // namespace results
