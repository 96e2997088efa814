#include "trace/ServerTestRun.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "net/SocketException.h"
#include "packet/PacketException.h"
#include "trace/ProbeWalk.h"
#include "trace/TCPTraceThread.h"

namespace {

// An open capture whose adapter reaches the destination, or a new one; null
// when the factory gives none.
WalkCapture* captureFor(WalkCaptures& captures, const PacketInterfaceFactory& makeInterface, int stopDescriptor,
                        const TraceRequest& request, const net::InetAddress& destination, WalkOpenProblem& problem) {
    for (const auto& c : captures.all) {
        if (!c->usable || c->sourceAddress != request.sourceAddress || c->interfaceName != request.interfaceName ||
            c->nextHopOverride != request.nextHopOverride)
            continue;
        try {
            if (c->packetInterface->addDestination(destination)) return c.get();
        } catch (const packet::NoArpAnswer& e) {
            problem.silentNeighbour = e.what();
            return c.get();
        } catch (const packet::NoRouteException& e) {
            problem.noRoute = e.what();
            return c.get();
        } catch (const packet::PacketException&) {
            // This capture cannot tell: the destination gets one of its own.
        }
    }
    std::unique_ptr<IRawPacketInterface> made = makeInterface();
    if (!made) return nullptr;
    auto capture = std::make_unique<WalkCapture>();
    capture->sourceAddress = request.sourceAddress;
    capture->interfaceName = request.interfaceName;
    capture->nextHopOverride = request.nextHopOverride;
    capture->packetInterface = PacketInterfaceHandle(std::move(made));
    IRawPacketInterface& packetInterface = *capture->packetInterface;
    packetInterface.setWakeDescriptor(stopDescriptor);
    problem = openForRequest(packetInterface, request, destination);
    capture->usable = problem.silentNeighbour.empty() && problem.noRoute.empty() && problem.capture.empty();
    captures.all.push_back(std::move(capture));
    return captures.all.back().get();
}

}  // namespace

void runServerTests(std::vector<TraceRequest>& requests, ServerTestSinks& sinks, std::size_t atOnce,
                    const PacketInterfaceFactory& makeInterface) {
    seedProbeRandom(kernelRandomSeed());
    setProbeSourcePorts(sourcePortsOutsideEphemeral());
    // Every name is resolved first; one that does not resolve ends its server at once.
    std::vector<WalkPlan> plans(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        plans[i].request = &requests[i];
        try {
            plans[i].destination = resolveDestination(requests[i]);
        } catch (const net::SocketException& e) {
            plans[i].failure = hostFailureText(e, requests[i].host);
        }
        plans[i].firstPort = plans[i].lastPort = requests[i].firstPort;
    }
    WalkCaptures captures;
    const int stopDescriptor = sinks.stopDescriptor();
    captures.choose = [&](const TraceRequest& request, const net::InetAddress& destination, WalkOpenProblem& problem) {
        return captureFor(captures, makeInterface, stopDescriptor, request, destination, problem);
    };
    // Quick tests are held by their send budget, not by the number under way.
    std::size_t underWay = std::clamp<std::size_t>(atOnce, kFewestServersAtOnce, kMostServersAtOnce);
    if (!requests.empty() &&
        std::all_of(requests.begin(), requests.end(), [](const TraceRequest& r) { return r.quickTest; }))
        underWay = std::max(underWay, requests.size());
    walkPlans(plans, sinks, underWay, captures);
}
