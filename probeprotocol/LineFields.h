// The fields of one protocol line, as both sides read and write them; shared
// by the report lines (ProbeProtocol.cpp and the files beside it) and the
// request line (RequestLine.cpp). All throw ProtocolError on what the protocol
// never writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/InetAddress.h"
#include "trace/ITraceOutput.h"

namespace probe {

// Exactly one blank between fields, none at either end, printable bytes only.
std::vector<std::string_view> splitFields(std::string_view line);
// The line (its name included) has exactly count fields.
void expectFieldCount(const std::vector<std::string_view>& fields, std::size_t count);
// Plain decimal digits up to max.
std::uint32_t decodeNumber(std::string_view token, std::uint32_t max);
bool decodeFlag(std::string_view token);
std::string number(std::uint32_t value);

// A router's measured ICMP budget, the rate in thousandths of an answer a second:
//   hopIcmpBudget TTL ADDRESS ANSWERED LIMITED RATE BURST PROBES ANSWERS DESTINATION
std::string icmpBudgetLine(std::uint32_t ttl, const net::InetAddress& router, const IcmpBudget& budget);
// Decodes such a line's fields whole, then makes the sink's call.
void dispatchIcmpBudgetLine(const std::vector<std::string_view>& fields, ITraceOutput& sink);

}  // namespace probe
