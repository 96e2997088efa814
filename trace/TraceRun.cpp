#include "trace/TraceRun.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "base/MillisecondTimer.h"
#include "base/WakeDescriptor.h"
#include "packet/PacketException.h"
#include "packet/WinpcapPacketInterface.h"
#include "trace/FastProbes.h"
#include "trace/IcmpText.h"
#include "trace/ProbeExchange.h"

namespace {

constexpr std::uint16_t kDefaultPort = 80;
// A probe answered faster than this is followed by a pause, so a fast path
// sees about two probes a second.
constexpr std::uint32_t kPauseBelowMs = 500;
constexpr std::uint32_t kPauseStepMs = 50;
constexpr int kPauseSteps = 10;

const char* const kNoRoute = kNoRouteText;
const char* const kRedirect = "ICMP REDIRECT recieved";
const char* const kCaptureFailed = kCaptureFailedText;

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
                fast_ ? fast_->result(ttl, k, replyAddress_, rttMs_, rttUs_)
                      : sendProbe(packetInterface_, destination_, local, ttl, replyAddress_, rttMs_, request_.timeoutMs,
                                  output_, &rttUs_, &icmp);
            if (!report(outcome, k, icmp)) return;
            if (output_.isStopRequested()) {
                portDone_ = true;
                return;
            }
            if (!fast_ && !request_.noPause && rttMs_ < kPauseBelowMs && !hopDone_) pause(output_);
        }
    }

    void reportRoundTrip(std::uint32_t k) {
        if (rttUs_ >= 0) output_.probeRoundTrip(k, static_cast<std::uint32_t>(std::min<std::int64_t>(rttUs_, 0xFFFFFFFF)));
    }

    // Reports one outcome; false when the capture is gone and the hop must end at once.
    bool report(ProbeOutcome outcome, std::uint32_t k, ProbeProblem icmp) {
        // A port test sends all its probes even after the answer (for the mean);
        // a trace ends at the destination's first answer.
        const bool endHopAtDestination = request_.hopCount > 1;
        switch (outcome) {
            case ProbeOutcome::TimedOut: output_.probeTimedOut(k); break;
            case ProbeOutcome::NoReply:
                // Only a stop ends a probe before its deadline without an answer:
                // the probe was stopped, and nobody said there is no route.
                portDone_ = hopDone_ = true;
                break;
            case ProbeOutcome::Unreachable:
            case ProbeOutcome::Redirect:
                // A fast trace's probes know the outcome but not the message's code.
                if (icmp.icmpType < 0)
                    icmp.icmpType = outcome == ProbeOutcome::Unreachable ? (replyAddress_.isIpv6() ? 1 : 3) : 5;
                icmp.reason = icmpReasonText(replyAddress_, icmp.icmpType, icmp.icmpCode);
                output_.hopProblem(replyAddress_, outcome == ProbeOutcome::Unreachable ? kNoRoute : kRedirect, icmp);
                portDone_ = hopDone_ = true;
                break;
            case ProbeOutcome::Reset:
            case ProbeOutcome::SynAck:
                reportRoundTrip(k);
                output_.destinationReply(replyAddress_, k, rttMs_, outcome == ProbeOutcome::SynAck);
                portDone_ = true;
                hopDone_ = endHopAtDestination;
                break;
            case ProbeOutcome::SendFailed:
            case ProbeOutcome::ReadFailed: {
                std::string reason = openProblem_.capture;
                if (reason.empty())
                    reason = outcome == ProbeOutcome::SendFailed ? "the capture could not send the probe"
                                                                 : "the capture failed while waiting for the answer";
                captureReason_ = reason;
                output_.hopProblem(replyAddress_, kCaptureFailed, ProbeProblem{-1, -1, std::move(reason)});
                captureFailed_ = portDone_ = true;
                return false;
            }
            case ProbeOutcome::TimeExceeded:
            case ProbeOutcome::SourceQuench:
                reportRoundTrip(k);
                output_.hopReply(replyAddress_, rttMs_, k);
                break;
        }
        return true;
    }

    const TraceRequest& request_;
    ITraceOutput& output_;
    const PacketInterfaceHandle& packetInterface_;
    net::InetAddress& destination_;
    const OpenProblem& openProblem_;  // why nothing can be sent; all empty when the interface opened
    FastProbes* fast_ = nullptr;      // the probes of a fast trace, owned by run(); null when paced
    net::InetAddress replyAddress_;  // who answered the current hop; 0.0.0.0 until someone does
    std::uint32_t rttMs_ = 0;        // of the last probe that measured one, ms
    std::int64_t rttUs_ = -1;        // of the last probe, from the capture's time stamps, µs; -1 when none
    bool hopDone_ = false;
    bool portDone_ = false;
    bool captureFailed_ = false;
    std::string captureReason_;  // said to the user when the capture failed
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
