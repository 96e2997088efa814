#include "trace/ServerTestRun.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include <poll.h>

#include "base/MillisecondTimer.h"
#include "base/WakeDescriptor.h"
#include "net/SocketException.h"
#include "packet/PacketException.h"
#include "trace/ProbeExchange.h"
#include "trace/ProbeReport.h"
#include "trace/TCPTraceThread.h"

namespace {

// The pacing of a walk, as runTrace and sendProbe keep it.
constexpr std::uint32_t kProbeFloorMs = 50;
constexpr std::uint32_t kPauseBelowMs = 500;
constexpr std::uint32_t kPauseStepMs = 50;
constexpr std::uint32_t kPauseSteps = 10;
constexpr std::uint32_t kNoWait = std::numeric_limits<std::uint32_t>::max();

// One opened packet interface and the walks that send through it.
struct SharedCapture {
    PacketInterfaceHandle packetInterface;
    std::string sourceAddress, interfaceName, nextHopOverride;  // the route choices it was opened with
    bool usable = false;  // opened without a problem: further destinations may join it
    int inFlight = 0;     // probes waiting for their answer
};

// Why a server's walk cannot probe (one is set), as runTrace's open problems.
struct OpenProblem {
    std::string silentNeighbour;
    std::string noRoute;
    std::string capture;
};

// The paced walk of one server, as a state machine the run's loop advances
// after every read and at every deadline.
class ServerWalk {
public:
    ServerWalk(std::size_t index, const TraceRequest& request, ITraceOutput& output, net::InetAddress destination,
               SharedCapture& capture, OpenProblem problem)
        : index_(index),
          request_(request),
          output_(output),
          destination_(destination),
          capture_(capture),
          problem_(std::move(problem)) {}

    std::size_t index() const { return index_; }
    SharedCapture& capture() const { return capture_; }
    bool done() const { return step_ == Step::Done; }
    bool waitingForAnswer() const { return step_ == Step::Waiting && !answered_; }

    // How long the walk can wait for a frame before it must advance on its own.
    std::uint32_t wakeInMs(bool stop) const {
        switch (step_) {
            case Step::Waiting: return answered_ ? 0 : timer_.remaining();
            case Step::Floor: return floor_.remaining();
            case Step::Pause: return stop ? 0 : pauseStep_.remaining();
            case Step::Done: return kNoWait;
            default: return 0;
        }
    }

    // A read was made while its probe waited (the stop and the deadline are tested after one).
    void readMade() {
        if (step_ == Step::Waiting) readSinceSend_ = true;
    }

    // True when the frame answers this walk's probe.
    bool offer(const ReceiveBuffer& frame, const net::InetAddress& from) {
        if (!waitingForAnswer()) return false;
        const ProbeOutcome outcome = classifyReply(probe_, frame);
        if (outcome == ProbeOutcome::NoReply) return false;
        answered_ = true;
        outcome_ = outcome;
        state_.replyAddress = from;
        if (frame.arrivalUs() > 0 && frame.arrivalUs() >= sentUs_) state_.rttUs = frame.arrivalUs() - sentUs_;
        icmpTypeAndCode(frame.bytes(), icmp_);
        if (outcome == ProbeOutcome::SynAck) sendResetFor(*capture_.packetInterface, probe_);
        return true;
    }

    void readFailed() {
        if (!waitingForAnswer()) return;
        answered_ = true;
        readFailed_ = true;
    }

    // Goes as far as the walk can without waiting.
    void advance(bool stop) {
        for (;;) {
            switch (step_) {
                case Step::Start: start(); break;
                case Step::BeginHop: beginHop(stop); break;
                case Step::SendProbe: sendProbe(); break;
                case Step::Waiting:
                    if (!answered_ && !(readSinceSend_ && (stop || timer_.expired()))) return;
                    endWait();
                    break;
                case Step::Floor:
                    if (!floor_.expired()) return;
                    step_ = Step::Report;
                    break;
                case Step::Report: reportProbe(stop); break;
                case Step::Pause:
                    if (!stop && pausing_ && !pauseStep_.expired()) return;
                    if (stop || pauseSteps_ == kPauseSteps) {
                        nextProbe();
                        break;
                    }
                    pauseStep_ = MillisecondTimer(kPauseStepMs);
                    pausing_ = true;
                    ++pauseSteps_;
                    return;
                case Step::EndHop: endHop(); break;
                case Step::Finish: finish(); break;
                case Step::Done: return;
            }
        }
    }

private:
    enum class Step { Start, BeginHop, SendProbe, Waiting, Floor, Report, Pause, EndHop, Finish, Done };

    void start() {
        output_.traceStarted(destination_, request_.startFlag, request_.hopCount, 0);
        if (problem_.silentNeighbour.empty() && problem_.noRoute.empty()) {
            step_ = Step::BeginHop;
            return;
        }
        // Nothing can be sent: the walk says why and ends, as runTrace's does.
        const std::string& why = problem_.noRoute.empty() ? problem_.silentNeighbour : problem_.noRoute;
        output_.hopStarted(request_.firstTtl);
        output_.hopProblem(net::InetAddress(), problem_.noRoute.empty() ? why : std::string(kNoRouteText),
                           ProbeProblem{-1, -1, why});
        output_.traceFinished(destination_);
        step_ = Step::Done;
    }

    void beginHop(bool stop) {
        if (hop_ >= request_.hopCount || stop) {
            step_ = Step::Finish;
            return;
        }
        ttl_ = request_.firstTtl + hop_;
        output_.hopStarted(ttl_);
        state_.replyAddress = net::InetAddress();
        state_.hopDone = false;
        k_ = 0;
        step_ = Step::SendProbe;
    }

    void sendProbe() {
        if (k_ >= request_.probesPerHop || state_.hopDone) {
            step_ = Step::EndHop;
            return;
        }
        state_.rttUs = -1;
        icmp_ = ProbeProblem{};
        answered_ = readFailed_ = readSinceSend_ = false;
        outcome_ = ProbeOutcome::NoReply;
        IRawPacketInterface& packetInterface = *capture_.packetInterface;
        buildProbePacket(probe_, destination_, packetInterface.localAddress(), ttl_, false);
        // What waits in the capture cannot answer this probe; with another walk's
        // probe in flight it may answer that one, so it stays.
        if (capture_.inFlight == 0) packetInterface.discardWaiting();
        timer_ = MillisecondTimer(request_.timeoutMs);
        sentUs_ = realtimeMicroseconds();
        try {
            packetInterface.send(probe_.data(), static_cast<std::uint32_t>(probe_.size()));
        } catch (const packet::PacketException&) {
            outcome_ = ProbeOutcome::SendFailed;
            step_ = Step::Report;
            return;
        }
        ++capture_.inFlight;
        step_ = Step::Waiting;
    }

    void endWait() {
        --capture_.inFlight;
        state_.rttMs = timer_.elapsed();
        if (state_.rttMs < kProbeFloorMs) {
            floor_ = MillisecondTimer(kProbeFloorMs);
            step_ = Step::Floor;
        } else {
            step_ = Step::Report;
        }
    }

    void reportProbe(bool stop) {
        ProbeOutcome outcome = outcome_;
        if (outcome != ProbeOutcome::SendFailed) {
            // A reply classified after the deadline is too late to count.
            if (readFailed_) outcome = ProbeOutcome::ReadFailed;
            else if (timer_.expired()) outcome = ProbeOutcome::TimedOut;
        }
        if (!reportProbeOutcome(outcome, k_, icmp_, request_, output_, problem_.capture, state_)) {
            step_ = Step::EndHop;
            return;
        }
        if (stop) {
            state_.portDone = true;
            step_ = Step::EndHop;
            return;
        }
        // A probe that timed out has waited long enough: the next one follows at once.
        if (!request_.noPause && outcome != ProbeOutcome::TimedOut && state_.rttMs < kPauseBelowMs &&
            !state_.hopDone) {
            pauseSteps_ = 0;
            pausing_ = false;
            step_ = Step::Pause;
            return;
        }
        nextProbe();
    }

    void nextProbe() {
        ++k_;
        step_ = Step::SendProbe;
    }

    void endHop() {
        if (state_.portDone) {
            step_ = Step::Finish;
            return;
        }
        // A hop that only the local host answered (or nobody) is reported as unanswered.
        const net::InetAddress local = capture_.packetInterface->localAddress();
        output_.hopFinished(!state_.replyAddress.sameAddress(local) ? state_.replyAddress : net::InetAddress());
        ++hop_;
        step_ = Step::BeginHop;
    }

    void finish() {
        step_ = Step::Done;
        if (!state_.captureFailed)
            output_.traceFinished(destination_);
        else
            output_.userMessage(state_.captureReason);
    }

    std::size_t index_;
    const TraceRequest& request_;
    ITraceOutput& output_;
    net::InetAddress destination_;
    SharedCapture& capture_;
    OpenProblem problem_;
    Step step_ = Step::Start;
    WalkProbeState state_;
    std::uint32_t hop_ = 0;
    std::uint32_t ttl_ = 0;
    std::uint32_t k_ = 0;
    ProbePacket probe_;
    MillisecondTimer timer_{0};
    MillisecondTimer floor_{0};
    MillisecondTimer pauseStep_{0};
    std::uint32_t pauseSteps_ = 0;
    bool pausing_ = false;
    std::int64_t sentUs_ = 0;
    bool answered_ = false;       // the wait is over: an answer, or the capture failed
    bool readFailed_ = false;
    bool readSinceSend_ = false;  // one read at least since the send, as a single probe makes
    ProbeOutcome outcome_ = ProbeOutcome::NoReply;
    ProbeProblem icmp_;
};

class ServerTestLoop {
public:
    ServerTestLoop(std::vector<TraceRequest>& requests, ServerTestSinks& sinks, std::size_t atOnce,
                   const PacketInterfaceFactory& makeInterface)
        : requests_(requests),
          sinks_(sinks),
          atOnce_(std::clamp<std::size_t>(atOnce, kFewestServersAtOnce, kMostServersAtOnce)),
          makeInterface_(makeInterface) {}

    void run() {
        seedProbeRandom(kernelRandomSeed());
        setProbeSourcePorts(sourcePortsOutsideEphemeral());
        resolveAll();
        std::size_t next = 0;
        for (;;) {
            const bool stop = sinks_.isStopRequested();
            while (!stop && walks_.size() < atOnce_ && next < requests_.size()) startWalk(next++);
            if (walks_.empty()) {
                if (stop || next >= requests_.size()) break;
                continue;
            }
            bool ended = false;
            for (auto w = walks_.begin(); w != walks_.end();) {
                (*w)->advance(stop);
                if (!(*w)->done()) {
                    ++w;
                    continue;
                }
                sinks_.serverEnded((*w)->index(), {});
                w = walks_.erase(w);
                ended = true;
            }
            if (ended) continue;  // the next servers start before any wait
            waitOnce(stop);
        }
        // Stopped before their turn: ended without a report.
        for (; next < requests_.size(); ++next) sinks_.serverEnded(next, failures_[next]);
        sinks_.runEnded();
    }

private:
    void resolveAll() {
        destinations_.resize(requests_.size());
        failures_.resize(requests_.size());
        for (std::size_t i = 0; i < requests_.size(); ++i) {
            try {
                destinations_[i] = resolveDestination(requests_[i]);
            } catch (const net::SocketException& e) {
                failures_[i] = hostFailureText(e, requests_[i].host);
            }
        }
    }

    void startWalk(std::size_t index) {
        if (!failures_[index].empty()) {
            sinks_.serverEnded(index, failures_[index]);
            return;
        }
        const TraceRequest& request = requests_[index];
        net::InetAddress destination = destinations_[index];
        destination.setPort(static_cast<std::uint16_t>(request.firstPort));
        OpenProblem problem;
        SharedCapture* capture = captureFor(request, destination, problem);
        if (!capture) {
            sinks_.serverDeferred(index);
            return;
        }
        walks_.push_back(std::make_unique<ServerWalk>(index, request, sinks_.server(index), destination, *capture,
                                                      std::move(problem)));
    }

    // An open capture whose adapter reaches the destination, or a new one; null
    // when the factory gives none.
    SharedCapture* captureFor(const TraceRequest& request, const net::InetAddress& destination, OpenProblem& problem) {
        for (const auto& c : captures_) {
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
        std::unique_ptr<IRawPacketInterface> made = makeInterface_();
        if (!made) return nullptr;
        auto capture = std::make_unique<SharedCapture>();
        capture->sourceAddress = request.sourceAddress;
        capture->interfaceName = request.interfaceName;
        capture->nextHopOverride = request.nextHopOverride;
        capture->packetInterface = PacketInterfaceHandle(std::move(made));
        IRawPacketInterface& packetInterface = *capture->packetInterface;
        packetInterface.setWakeDescriptor(sinks_.stopDescriptor());
        if (!request.sourceAddress.empty() || !request.interfaceName.empty()) {
            packet::RouteChoice choice;
            if (!request.sourceAddress.empty())
                choice.source = net::InetAddress(request.sourceAddress.c_str(), 0).getAddress();
            choice.device = request.interfaceName;
            packetInterface.setRouteChoice(choice);
        }
        if (!request.nextHopOverride.empty())
            packetInterface.setNextHop(net::InetAddress(request.nextHopOverride.c_str()));
        try {
            packetInterface.open(destination);
            capture->usable = true;
        } catch (const packet::NoArpAnswer& e) {
            problem.silentNeighbour = e.what();
        } catch (const packet::NoRouteException& e) {
            problem.noRoute = e.what();
        } catch (const packet::PacketException& e) {
            problem.capture = packet::userText(e);
        }
        captures_.push_back(std::move(capture));
        return captures_.back().get();
    }

    // Waits for the next frame on a capture with a probe in flight, or for the
    // earliest deadline of a walk, and hands out what came in.
    void waitOnce(bool stop) {
        std::uint32_t wait = kNoWait;
        for (const auto& w : walks_) wait = std::min(wait, w->wakeInMs(stop));
        std::vector<SharedCapture*> reading;
        for (const auto& c : captures_)
            if (c->inFlight > 0) reading.push_back(c.get());
        if (reading.empty()) {
            if (wait == 0 || wait == kNoWait) return;
            // After a stop only floors remain, which a stop does not shorten.
            if (stop) thread::sleepMilliseconds(wait);
            else thread::sleepUnlessWoken(wait, sinks_.stopDescriptor());
            return;
        }
        if (wait == kNoWait) wait = 0;
        if (reading.size() == 1) {
            readFrom(*reading.front(), wait);
            return;
        }
        // Several captures: one wait on all of them, then a read of each that has a frame.
        std::vector<pollfd> fds;
        for (SharedCapture* c : reading) fds.push_back({c->packetInterface->captureDescriptor(), POLLIN, 0});
        const bool allKnown = std::all_of(fds.begin(), fds.end(), [](const pollfd& p) { return p.fd >= 0; });
        if (allKnown && wait > 0) {
            if (!stop) fds.push_back({sinks_.stopDescriptor(), POLLIN, 0});
            ::poll(fds.data(), fds.size(), static_cast<int>(std::min<std::uint32_t>(wait, 1u << 30)));
        }
        for (SharedCapture* c : reading) readFrom(*c, 0);
    }

    void readFrom(SharedCapture& capture, std::uint32_t waitMs) {
        net::InetAddress from;
        bool delivered = false;
        bool failed = false;
        try {
            delivered = capture.packetInterface->read(*buffer_, from, waitMs);
        } catch (const packet::PacketException&) {
            failed = true;
        }
        for (const auto& w : walks_) {
            if (&w->capture() != &capture || !w->waitingForAnswer()) continue;
            w->readMade();
            if (failed) w->readFailed();
        }
        if (!delivered) return;
        // One probe per frame: the first walk whose probe it answers takes it.
        for (const auto& w : walks_)
            if (&w->capture() == &capture && w->offer(*buffer_, from)) break;
    }

    std::vector<TraceRequest>& requests_;
    ServerTestSinks& sinks_;
    std::size_t atOnce_;
    const PacketInterfaceFactory& makeInterface_;
    std::vector<net::InetAddress> destinations_;
    std::vector<std::string> failures_;  // why a server never began; empty when it resolved
    std::deque<std::unique_ptr<SharedCapture>> captures_;
    std::vector<std::unique_ptr<ServerWalk>> walks_;  // in the order they began
    std::unique_ptr<ReceiveBuffer> buffer_ = std::make_unique<ReceiveBuffer>();
};

}  // namespace

void runServerTests(std::vector<TraceRequest>& requests, ServerTestSinks& sinks, std::size_t atOnce,
                    const PacketInterfaceFactory& makeInterface) {
    ServerTestLoop(requests, sinks, atOnce, makeInterface).run();
}
