// ICMP messages in words, for the reason shown next to "NO ROUTE" and the other
// cell texts of a probe that an ICMP message ended:
//
//   icmpReasonText(net::InetAddress(sender, 0), 3, 13)
//     -> "198.18.4.1: destination unreachable, communication administratively prohibited"
#pragma once

#include <cstdint>
#include <string>

#include "net/InetAddress.h"

// "destination unreachable, host unreachable"; unknown codes are given as numbers.
std::string icmpMessageText(std::int32_t type, std::int32_t code);

// The same for ICMPv6 (RFC 4443): destination unreachable (1), packet too big
// (2), time exceeded (3).
std::string icmpv6MessageText(std::int32_t type, std::int32_t code);

// The sender's address, a colon and icmpMessageText (icmpv6MessageText for an
// IPv6 sender).
std::string icmpReasonText(const net::InetAddress& sender, std::int32_t type, std::int32_t code);
