// What a command checks before it sends anything: the stored settings it takes
// as they stand, and the device the user chose for the probes.
#pragma once

#include <string>
#include <vector>

#include "cli/CliArguments.h"
#include "cli/CliContext.h"
#include "net/AddressRules.h"
#include "net/InetAddress.h"
#include "trace/TraceRequest.h"

namespace cli {

// The stored settings with the command's probe options laid over them. Throws
// UsageError for an option out of range, and for a stored value the command
// uses that lies outside its range (named with its file and the range).
TraceRequest runSettings(CliContext& context, const CliArguments& arguments);

// Empty, or why no probe may go to destination from this host: a destination
// no probe may go to (net/AddressRules.h), or a chosen device (--interface, or
// a stored Source that names one) that cannot reach it ("the device lo does
// not reach ...").
// subnets: this host's (net::localSubnets), taken once by the command.
std::string sendingProblem(const TraceRequest& settings, const net::InetAddress& destination,
                           const std::vector<net::LocalSubnet>& subnets);

}  // namespace cli
