#include "probe/SessionRun.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "net/AddressRules.h"
#include "net/SocketException.h"
#include "packet/PacketException.h"
#include "probe/CapabilityDroppingInterface.h"
#include "probe/RequestCheck.h"
#include "probe/SessionCaptures.h"
#include "probeprotocol/ProbeProtocol.h"
#include "trace/MultipathRule.h"
#include "trace/ProbeWalk.h"
#include "trace/TCPTraceThread.h"

namespace probe {
namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 3;

// Thrown by a request's open() when no capture of the session can carry it.
struct NeedsOwnCapture {};

bool sameChoice(const packet::RouteChoice& a, const packet::RouteChoice& b) {
    return a.source == b.source && a.device == b.device;
}

// One request's view of the session's captures: its open() takes the one
// whose adapter its destination's route leaves by, setting it up for that
// destination when it carries none yet, adding the destination to it
// otherwise. Dropping the view leaves the capture open.
class BorrowedCapture : public IRawPacketInterface {
public:
    explicit BorrowedCapture(SessionCaptures& captures) : captures_(captures) {}
    void setNextHop(net::InetAddress nextHop) override { nextHop_ = nextHop; }
    void setRouteChoice(const packet::RouteChoice& choice) override { choice_ = choice; }
    void open(net::InetAddress destination) override {
        for (SessionCapture& c : captures_.all) {
            if (c.ipv6 != destination.isIpv6()) continue;
            if (c.aimed) {
                if (!sameChoice(choice_, c.choice) || !c.nextHop.sameAddress(nextHop_) ||
                    !c.capture->addDestination(destination))
                    continue;
            } else {
                c.capture->setRouteChoice(choice_);
                c.capture->setNextHop(nextHop_);
                try {
                    c.capture->open(destination);
                } catch (const packet::AdapterNotOpen&) {
                    continue;
                }
                c.aimed = true;
                c.choice = choice_;
                c.nextHop = nextHop_;
            }
            used_ = &c;
            used_->capture->setWakeDescriptor(wakeFd_);
            return;
        }
        throw NeedsOwnCapture{};
    }
    net::InetAddress localAddress() override { return used().localAddress(); }
    void discardWaiting() override { used().discardWaiting(); }
    void send(const std::uint8_t* packet, std::uint32_t length) override { used().send(packet, length); }
    bool read(ReceiveBuffer& out, net::InetAddress& from, std::uint32_t remainingMs) override {
        return used().read(out, from, remainingMs);
    }
    void setWakeDescriptor(int fd) override {
        wakeFd_ = fd;
        if (used_) used_->capture->setWakeDescriptor(fd);
    }
    bool addDestination(net::InetAddress destination) override {
        return used_ && sameChoice(choice_, used_->choice) && used().addDestination(destination);
    }
    int captureDescriptor() const override { return used_ ? used_->capture->captureDescriptor() : -1; }
    // The session's capture that open() took (null before).
    SessionCapture* taken() const { return used_; }

private:
    IRawPacketInterface& used() const {
        if (!used_) throw packet::PacketException("PacketInterface Failed: Interface not opened");
        return *used_->capture;
    }

    SessionCaptures& captures_;
    SessionCapture* used_ = nullptr;
    packet::RouteChoice choice_;
    net::InetAddress nextHop_;
    int wakeFd_ = -1;
};

// One request's sink: its lines go out under its tag; its capture message
// waits for that tag's "ack" as a lone run's does.
class TaggedOutput : public LineEncodingOutput {
public:
    TaggedOutput(ControlChannel& channel, Tag tag)
        : LineEncodingOutput([&channel, tag](const std::string& line) { channel.writeLine(taggedLine(tag, line)); }),
          channel_(channel),
          tag_(tag) {}
    void userMessage(const std::string& text) override {
        if (channel_.writeLine(taggedLine(tag_, notifyLine(text)))) channel_.waitForAck(tag_);
    }
    bool isStopRequested() override {
        channel_.pollControl();
        return channel_.stopRequested(tag_) || LineEncodingOutput::isStopRequested();
    }
    int stopDescriptor() override { return channel_.inputDescriptor(); }

private:
    ControlChannel& channel_;
    Tag tag_;
};

// Decoded and checked as a lone request is; the refusal's text otherwise.
std::optional<std::string> checkRequest(const std::string& line, TraceRequest& request) {
    try {
        request = decodeRequest(line);
    } catch (const ProtocolError& e) {
        return std::string("malformed request: ") + e.what();
    }
    if (auto bad = requestProblem(request)) return bad;
    if (auto bad = sourceAddressProblem(request)) return bad;
    return localSubnetProblem(request, net::localSubnets());
}

// The session's requests as plans of one walk: each request read joins the
// walk at once through the capture its route leaves by, reports under its tag
// and ends with its own "TAG ended"; a stop names its tag and stops only it.
class SessionWalk : public PlanSource, public ServerTestSinks {
public:
    SessionWalk(ControlChannel& channel, SessionCaptures& captures) : channel_(channel), sessionCaptures_(captures) {
        walkCaptures_.choose = [this](const TraceRequest& request, const net::InetAddress&, WalkOpenProblem& problem) {
            Run& run = *runOf_.at(&request);
            problem = run.problem;
            return run.capture;
        };
    }

    // Runs until the front end is gone and every request has ended; a failure
    // of the capture or of the send budget ends them all (and the helper).
    std::optional<std::string> run() {
        try {
            walkJoinedPlans(*this, *this, kRequestsAtOnce, walkCaptures_);
        } catch (const std::exception& e) {
            for (const Run& run : runs_)
                if (!run.ended) {
                    channel_.writeLine(taggedLine(run.tag, failedLine(e.what())));
                    channel_.writeLine(taggedLine(run.tag, kEndedWord));
                }
            return std::string(e.what());
        }
        return std::nullopt;
    }

    std::vector<WalkPlan> take() override {
        std::vector<WalkPlan> plans;
        for (ControlChannel::Queued& next : channel_.takeQueued())
            if (auto plan = prepare(next)) plans.push_back(*plan);
        return plans;
    }
    bool isPlanStopped(std::size_t index) override { return channel_.stopRequested(runs_[index].tag); }
    bool exhausted() override { return channel_.closed(); }
    int descriptor() override { return channel_.inputDescriptor(); }

    ITraceOutput& server(std::size_t index) override { return runs_[index].output; }
    void serverEnded(std::size_t index, const std::string&) override {
        Run& run = runs_[index];
        run.ended = true;
        channel_.writeLine(taggedLine(run.tag, kEndedWord));
        channel_.endRun(run.tag);
    }
    // The front end's end stops each request (isPlanStopped); nothing stops them all.
    bool isStopRequested() override { return false; }
    int stopDescriptor() override { return channel_.inputDescriptor(); }

private:
    // The most requests walking at once; more wait their turn in the walk.
    static constexpr std::size_t kRequestsAtOnce = 64;

    struct Run {
        Run(ControlChannel& channel, Tag t) : tag(t), output(channel, t) {}
        Tag tag;
        TraceRequest request;
        TaggedOutput output;
        WalkCapture* capture = nullptr;
        WalkOpenProblem problem;
        std::uint64_t frames = 0;  // the most it may send
        bool ended = false;
    };

    // What the requests under way may send at most (what they sent counted again:
    // the budget errs towards a fresh helper).
    std::uint64_t framesHeld() const {
        std::uint64_t held = 0;
        for (const Run& run : runs_)
            if (!run.ended) held += run.frames;
        return held;
    }

    // Checks the request and sets up its capture: its plan, or none when it
    // was answered at once (refused, deferred, failed).
    std::optional<WalkPlan> prepare(const ControlChannel::Queued& next) {
        const Tag tag = next.tag;
        TraceRequest request;
        if (auto refusal = checkRequest(next.request, request)) {
            std::fprintf(stderr, "tolvane-probe: request %u refused: %s\n", tag, refusal->c_str());
            answer(tag, refusedLine(*refusal));
            return std::nullopt;
        }
        std::uint64_t frames = mostProbesOf(request) * 2;
        // Each hop's budget probing, and the one reset of the destination that ends it.
        if (request.rateLimits) frames += std::uint64_t{request.hopCount} * kIcmpBudgetMaxProbes + 1;
        if (frames + framesHeld() > CapabilityDroppingInterface::framesLeft()) {
            // Its probes and their resets, with what the requests under way may
            // still send, could run past what this helper may send: a fresh
            // helper has the whole budget.
            answer(tag, kDeferredWord);
            return std::nullopt;
        }
        // Every port and sequence number of this request comes from this seed.
        seedProbeRandom(kernelRandomSeed());
        setProbeSourcePorts(sourcePortsOutsideEphemeral());
        net::InetAddress destination;
        try {
            destination = resolveDestination(request);
        } catch (const net::SocketException& e) {
            answer(tag, failedLine(hostFailureText(e, request.host)));
            return std::nullopt;
        }
        auto view = std::make_shared<BorrowedCapture>(sessionCaptures_);
        view->setWakeDescriptor(channel_.inputDescriptor());
        WalkOpenProblem problem;
        try {
            problem = openForRequest(*view, request, destination);
        } catch (const NeedsOwnCapture&) {
            answer(tag, kDeferredWord);
            return std::nullopt;
        }
        if (request.firstPort > request.lastPort) {
            answer(tag, {});
            return std::nullopt;
        }
        runs_.emplace_back(channel_, tag);
        Run& run = runs_.back();
        run.request = request;
        run.frames = frames;
        run.problem = problem;
        run.capture = walkCaptureOf(view);
        runOf_[&run.request] = &run;
        channel_.beginRun(tag);
        return WalkPlan{&run.request, destination, {}, request.firstPort, request.lastPort};
    }

    // A request answered without a walk: its line (if any), then its end.
    void answer(Tag tag, std::string_view line) {
        if (!line.empty()) channel_.writeLine(taggedLine(tag, line));
        channel_.writeLine(taggedLine(tag, kEndedWord));
    }

    // One walk capture per session capture, so that each frame read reaches
    // every request's probes in flight through it. A view that took none (its
    // open failed) is a walk capture of its own, whose use fails as a lone
    // run's unopened capture does.
    WalkCapture* walkCaptureOf(const std::shared_ptr<BorrowedCapture>& view) {
        SessionCapture* taken = view->taken();
        WalkCapture*& walkCapture = walkCaptureOf_[taken];
        if (!taken || !walkCapture) {
            walkCaptures_.all.push_back(std::make_unique<WalkCapture>());
            walkCaptures_.all.back()->packetInterface = view;
            walkCaptures_.all.back()->usable = taken != nullptr;
            if (!taken) return walkCaptures_.all.back().get();
            walkCapture = walkCaptures_.all.back().get();
        }
        return walkCapture;
    }

    ControlChannel& channel_;
    SessionCaptures& sessionCaptures_;
    WalkCaptures walkCaptures_;
    std::deque<Run> runs_;  // by plan number
    std::unordered_map<const TraceRequest*, Run*> runOf_;
    std::unordered_map<SessionCapture*, WalkCapture*> walkCaptureOf_;
};

}  // namespace

int runSession(ControlChannel& channel) {
    // Everything that needs a capability opens before the first request is
    // read; after this no capability is left.
    SessionCaptures captures;
    if (auto problem = captures.openAll()) {
        channel.writeLine(failedLine(*problem));
        return kExitFailed;
    }
    channel.beginSession();
    if (auto failure = SessionWalk(channel, captures).run()) {
        // The capture or the send budget: nothing this helper runs later can do better.
        channel.writeLine(failedLine(*failure));
        return kExitFailed;
    }
    // As a lone run ends: the output first, then the capture's close, which waits on the kernel.
    channel.closeOutput();
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDERR_FILENO);
        ::close(nothing);
    }
    captures.all.clear();
    return kExitDone;
}

}  // namespace probe
