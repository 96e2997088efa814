#include "cli/RunChecks.h"

#include "net/AddressRules.h"
#include "packet/RouteInfo.h"
#include "settings/TraceSettings.h"

namespace cli {

TraceRequest runSettings(CliContext& c, const CliArguments& a) {
    const TraceRequest settings = withProbeOptions(c.settings(), a);
    const bool trace = a.kind == CommandKind::Trace || a.trace;
    traceSettings::StoredUse use;
    use.maxHops = trace && !a.maxHops;
    use.probesPerHop = trace && !a.probes;
    use.firstTtl = trace && !a.firstTtl;
    use.probeWait = !a.waitMs;
    // A lone trace takes no servers at once; several traces do.
    use.serversAtOnce = !a.parallel && (a.kind != CommandKind::Trace || a.targets.size() > 1);
    const QString problem = traceSettings::storedValueProblem(settings, use, traceSettings::storeFileName());
    if (!problem.isEmpty()) throw UsageError(problem.toStdString());
    return settings;
}

namespace {

std::string deviceProblem(const TraceRequest& settings, const net::InetAddress& destination) {
    packet::RouteChoice choice;
    choice.device = settings.interfaceName;
    const std::string problem = packet::deviceReachProblem(destination, choice);
    if (problem.empty()) return {};
    return "the device " + problem;
}

}  // namespace

std::string sendingProblem(const TraceRequest& settings, const net::InetAddress& destination,
                           const std::vector<net::LocalSubnet>& subnets) {
    if (const auto rule = net::destinationProblemOnThisHost(destination, !settings.interfaceName.empty(), subnets))
        return *rule;
    return deviceProblem(settings, destination);
}

}  // namespace cli
