#include "trace/TraceRun.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "base/MillisecondTimer.h"
#include "base/WakeDescriptor.h"
#include "packet/PacketException.h"
#include "packet/WinpcapPacketInterface.h"
#include "trace/FastProbes.h"
#include "trace/ProbeExchange.h"
#include "trace/ProbeReport.h"

namespace {

constexpr std::uint16_t kDefaultPort = 80;
// A probe answered faster than this is followed by a pause, so a fast path
// sees about two probes a second; a timed-out probe is followed by none.
constexpr std::uint32_t kPauseBelowMs = 500;
constexpr std::uint32_t kPauseStepMs = 50;
constexpr int kPauseSteps = 10;

const char* const kNoRoute = kNoRouteText;

// Why the packet interface could not be opened toward the destination; one of
// the two is set when open failed.
struct OpenProblem {
    std::string silentNeighbour;  // the next hop never answered ARP: nothing can be framed
    std::string noRoute;          // no route leads to the destination: every port reports "NO ROUTE"
    std::string capture;          // the capture cannot be used: every port reports the capture failure
};

// The pause between probes: the stop is tested at each step; with the real
// clock a step sleeps in the kernel until its end or the stop descriptor wakes it.
void pause(ITraceOutput& output) {
    for (int step = 0; step < kPauseSteps; ++step) {
        if (output.isStopRequested()) return;
        thread::sleepUnlessWoken(kPauseStepMs, output.stopDescriptor());
    }
}

// One walk of the TTLs toward one destination port.
class PortWalk {
public:
    PortWalk(const TraceRequest& request, ITraceOutput& output, const PacketInterfaceHandle& packetInterface,
             net::InetAddress& destination, const OpenProblem& openProblem)
        : request_(request),
          output_(output),
          packetInterface_(packetInterface),
          destination_(destination),
          openProblem_(openProblem) {}

    void run() {
        output_.traceStarted(destination_, request_.startFlag, request_.hopCount, 0);
        std::unique_ptr<FastProbes> fast;
        const bool framed = openProblem_.silentNeighbour.empty() && openProblem_.noRoute.empty();
        if (request_.fastTrace && framed)
            fast = std::make_unique<FastProbes>(packetInterface_, destination_, packetInterface_->localAddress(),
                                                request_, output_);
        fast_ = fast.get();
        if (!openProblem_.silentNeighbour.empty() || !openProblem_.noRoute.empty()) {
            // Nothing can be sent (a silent neighbour, no route): the walk says why
            // and ends; that is the answer, not a capture failure.
            output_.hopStarted(request_.firstTtl);
            if (!openProblem_.noRoute.empty())
                output_.hopProblem(net::InetAddress(), kNoRoute, ProbeProblem{-1, -1, openProblem_.noRoute});
            else
                output_.hopProblem(net::InetAddress(), openProblem_.silentNeighbour,
                                   ProbeProblem{-1, -1, openProblem_.silentNeighbour});
            output_.traceFinished(destination_);
            return;
        }
        for (std::uint32_t hop = 0; hop < request_.hopCount && !output_.isStopRequested(); ++hop) {
            const std::uint32_t ttl = request_.firstTtl + hop;
            output_.hopStarted(ttl);
            replyAddress_ = net::InetAddress();
            hopDone_ = false;
            probeHop(ttl);
            if (portDone_) break;
            // A hop that only the local host answered (or nobody) is reported as unanswered.
            const net::InetAddress local = packetInterface_->localAddress();
            output_.hopFinished(!replyAddress_.sameAddress(local) ? replyAddress_ : net::InetAddress());
        }
        // A capture that cannot send ends the port without traceFinished, and
        // its reason goes to the user, who acknowledges it (or stops the run);
        // the front ends say it once per walk.
        if (!captureFailed_)
            output_.traceFinished(destination_);
        else
            output_.userMessage(captureReason_);
    }

private:
    void probeHop(std::uint32_t ttl) {
        for (std::uint32_t k = 0; k < request_.probesPerHop && !hopDone_; ++k) {
            const net::InetAddress local = packetInterface_->localAddress();
            ProbeProblem icmp;
            const ProbeOutcome outcome =
                fast_ ? fast_->result(ttl, k, replyAddress_, rttMs_, rttUs_, icmp)
                      : sendProbe(packetInterface_, destination_, local, ttl, replyAddress_, rttMs_, request_.timeoutMs,
                                  output_, &rttUs_, &icmp);
            if (!report(outcome, k, icmp)) return;
            if (output_.isStopRequested()) {
                portDone_ = true;
                return;
            }
            // A probe that timed out has waited long enough: the next one follows at once.
            if (!fast_ && !request_.noPause && outcome != ProbeOutcome::TimedOut && rttMs_ < kPauseBelowMs &&
                !hopDone_)
                pause(output_);
        }
    }

    // Reports one outcome; false when the capture is gone and the hop must end at once.
    bool report(ProbeOutcome outcome, std::uint32_t k, ProbeProblem icmp) {
        return reportProbeOutcome(outcome, k, std::move(icmp), request_, output_, openProblem_.capture, state_);
    }

    const TraceRequest& request_;
    ITraceOutput& output_;
    const PacketInterfaceHandle& packetInterface_;
    net::InetAddress& destination_;
    const OpenProblem& openProblem_;  // why nothing can be sent; all empty when the interface opened
    FastProbes* fast_ = nullptr;      // the probes of a fast trace, owned by run(); null when paced
    WalkProbeState state_;
    net::InetAddress& replyAddress_ = state_.replyAddress;
    std::uint32_t& rttMs_ = state_.rttMs;
    std::int64_t& rttUs_ = state_.rttUs;
    bool& hopDone_ = state_.hopDone;
    bool& portDone_ = state_.portDone;
    bool& captureFailed_ = state_.captureFailed;
    std::string& captureReason_ = state_.captureReason;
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

PacketInterfaceHandle runTrace(TraceRequest& request, ITraceOutput& output, const PacketInterfaceFactory& makeInterface) {
    // Every port and sequence number of this run comes from this seed, on this
    // thread. A clock seed would give runs started in the same second the same
    // probes, and each would count the other's answers.
    seedProbeRandom(kernelRandomSeed());
    setProbeSourcePorts(sourcePortsOutsideEphemeral());

    net::InetAddress destination = resolveDestination(request);

    const PacketInterfaceHandle packetInterface(makeInterface());
    packetInterface->setWakeDescriptor(output.stopDescriptor());
    if (!request.sourceAddress.empty() || !request.interfaceName.empty()) {
        packet::RouteChoice choice;
        if (!request.sourceAddress.empty())
            choice.source = net::InetAddress(request.sourceAddress.c_str(), 0).getAddress();
        choice.device = request.interfaceName;
        packetInterface->setRouteChoice(choice);
    }
    if (!request.nextHopOverride.empty())
        packetInterface->setNextHop(net::InetAddress(request.nextHopOverride.c_str()));
    OpenProblem openProblem;
    try {
        packetInterface->open(destination);
    } catch (const packet::NoArpAnswer& e) {
        openProblem.silentNeighbour = e.what();
    } catch (const packet::NoRouteException& e) {
        openProblem.noRoute = e.what();
    } catch (const packet::PacketException& e) {
        // The first probe's send fails on the unopened capture, and its message
        // carries this reason (a missing capability, an adapter it cannot use).
        openProblem.capture = packet::userText(e);
    }

    if (request.firstPort > request.lastPort) return packetInterface;
    // Counted so that a range ending at the top of the 32-bit range still ends.
    for (std::uint32_t port = request.firstPort;; ++port) {
        if (output.isStopRequested()) break;
        destination.setPort(static_cast<std::uint16_t>(port));
        PortWalk(request, output, packetInterface, destination, openProblem).run();
        if (port == request.lastPort) break;
    }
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
