#include "trace/TraceRun.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "packet/PacketException.h"
#include "packet/WinpcapPacketInterface.h"
#include "trace/ProbeWalk.h"

namespace {

constexpr std::uint16_t kDefaultPort = 80;

// The one walker of runTrace's walk: its reports go to the run's sink.
class OneRunSinks : public ServerTestSinks {
public:
    explicit OneRunSinks(ITraceOutput& output) : output_(output) {}
    ITraceOutput& server(std::size_t) override { return output_; }
    void serverEnded(std::size_t, const std::string&) override {}
    bool isStopRequested() override { return output_.isStopRequested(); }
    int stopDescriptor() override { return output_.stopDescriptor(); }

private:
    ITraceOutput& output_;
};

}  // namespace

net::InetAddress resolveDestination(TraceRequest& request) {
    net::InetAddress destination(request.host.c_str(), static_cast<std::uint16_t>(request.firstPort), request.family);
    if (destination.getPort() == 0) destination.setPort(kDefaultPort);
    if (!request.portRangeGiven) request.firstPort = request.lastPort = destination.getPort();
    request.noPause = 0;
    request.spareFlag = 0;
    return destination;
}

WalkOpenProblem openForRequest(IRawPacketInterface& packetInterface, const TraceRequest& request,
                               const net::InetAddress& destination) {
    if (!request.sourceAddress.empty() || !request.interfaceName.empty()) {
        packet::RouteChoice choice;
        if (!request.sourceAddress.empty())
            choice.source = net::InetAddress(request.sourceAddress.c_str(), 0).getAddress();
        choice.device = request.interfaceName;
        packetInterface.setRouteChoice(choice);
    }
    if (!request.nextHopOverride.empty()) packetInterface.setNextHop(net::InetAddress(request.nextHopOverride.c_str()));
    WalkOpenProblem problem;
    try {
        packetInterface.open(destination);
    } catch (const packet::NoArpAnswer& e) {
        problem.silentNeighbour = e.what();
    } catch (const packet::NoRouteException& e) {
        problem.noRoute = e.what();
    } catch (const packet::PacketException& e) {
        // The first probe's send fails on the unopened capture, and its message
        // carries this reason (a missing capability, an adapter it cannot use).
        problem.capture = packet::userText(e);
    }
    return problem;
}

PacketInterfaceHandle runTrace(TraceRequest& request, ITraceOutput& output, const PacketInterfaceFactory& makeInterface) {
    // Every port and sequence number of this run comes from this seed, on this
    // thread. A clock seed would give runs started in the same second the same
    // probes, and each would count the other's answers.
    seedProbeRandom(kernelRandomSeed());
    setProbeSourcePorts(sourcePortsOutsideEphemeral());

    net::InetAddress destination = resolveDestination(request);

    const PacketInterfaceHandle packetInterface(makeInterface());
    packetInterface->setWakeDescriptor(output.stopDescriptor());
    const WalkOpenProblem openProblem = openForRequest(*packetInterface, request, destination);

    if (request.firstPort > request.lastPort) return packetInterface;
    // One plan: the destination's ports one after another through this interface.
    WalkCaptures captures;
    captures.all.push_back(std::make_unique<WalkCapture>());
    captures.all.back()->packetInterface = packetInterface;
    captures.choose = [&](const TraceRequest&, const net::InetAddress&, WalkOpenProblem& problem) {
        problem = openProblem;
        return captures.all.front().get();
    };
    const std::vector<WalkPlan> plans{{&request, destination, {}, request.firstPort, request.lastPort}};
    OneRunSinks sinks(output);
    walkPlans(plans, sinks, 1, captures);
    return packetInterface;
}

void closeAside(PacketInterfaceHandle packetInterface) {
    if (!packetInterface) return;
    try {
        std::thread([closing = std::move(packetInterface)]() mutable { closing.reset(); }).detach();
    } catch (const std::system_error&) {
        packetInterface.reset();
    }
}

std::unique_ptr<IRawPacketInterface> makeCapturePacketInterface() { return std::make_unique<WinpcapPacketInterface>(); }
