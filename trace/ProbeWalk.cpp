#include "trace/ProbeWalk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <poll.h>

#include "base/MillisecondTimer.h"
#include "base/WakeDescriptor.h"
#include "packet/PacketException.h"
#include "trace/FastProbes.h"
#include "trace/ProbeReport.h"

namespace {

// Every paced probe lasts at least this long, so probes stay 50 ms apart even
// when the answer is immediate.
constexpr std::uint32_t kProbeFloorMs = 50;
// A paced probe answered faster than this is followed by a pause, so a fast
// path sees about two probes a second; a timed-out probe is followed by none.
constexpr std::uint32_t kPauseBelowMs = 500;
constexpr std::uint32_t kPauseStepMs = 50;
constexpr std::uint32_t kPauseSteps = 10;
constexpr std::uint32_t kNoWait = std::numeric_limits<std::uint32_t>::max();
// A quick test's time-out is never shorter than this, however fast the answers.
constexpr double kQuickFloorMs = 100;
constexpr std::uint32_t kQuickTries = 3;  // the first SYN and at most two more

class DestinationWalk;

// What the quick tests of one run share: the time-out learnt from the round
// trips seen (a smoothed round trip plus four deviations, as TCP and nmap
// keep it) and the send budget (a bucket of probes refilled at `rate` a
// second, holding 10 ms of them).
class QuickPace {
public:
    void setRate(std::uint32_t rate) {
        rate_ = std::max<std::uint32_t>(rate, 1);
        capacity_ = std::max(1.0, rate_ / 100.0);
        tokens_ = capacity_;
        lastMs_ = thread::millisecondClock();
    }

    // The time-out of the next probe, ms: the wait until a round trip is seen.
    std::uint32_t timeoutMs(std::uint32_t waitMs) const {
        if (!seen_) return waitMs;
        const double t = std::clamp(smoothedMs_ + 4 * deviationMs_, kQuickFloorMs, static_cast<double>(waitMs));
        return static_cast<std::uint32_t>(t + 0.5);
    }

    void learn(double rttMs) {
        if (!seen_) {
            smoothedMs_ = rttMs;
            deviationMs_ = rttMs / 2;
            seen_ = true;
            return;
        }
        deviationMs_ = 0.75 * deviationMs_ + 0.25 * std::abs(smoothedMs_ - rttMs);
        smoothedMs_ = 0.875 * smoothedMs_ + 0.125 * rttMs;
    }

    bool ready() {
        refill();
        return tokens_ >= 1;
    }
    void take() { tokens_ -= 1; }
    // How long until the next probe may leave, ms (at least 1).
    std::uint32_t msUntilReady() {
        refill();
        if (tokens_ >= 1) return 0;
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>((1 - tokens_) * 1000.0 / rate_ + 0.999));
    }

private:
    void refill() {
        const std::uint32_t now = thread::millisecondClock();
        tokens_ = std::min(capacity_, tokens_ + static_cast<double>(now - lastMs_) * rate_ / 1000.0);
        lastMs_ = now;
    }

    std::uint32_t rate_ = 1;
    double capacity_ = 1;
    double tokens_ = 1;
    std::uint32_t lastMs_ = 0;
    bool seen_ = false;
    double smoothedMs_ = 0;
    double deviationMs_ = 0;
};

}  // namespace

// One probe as sent, and what became of it.
struct ProbeSlot {
    DestinationWalk* walk = nullptr;
    ProbePacket packet;
    std::uint32_t ttl = 0;
    MillisecondTimer timer{0};
    std::int64_t sentUs = 0;
    bool sent = false;
    bool done = false;
    bool registered = false;  // in its capture's table of probes in flight
    ProbeOutcome outcome = ProbeOutcome::NoReply;
    net::InetAddress from;
    std::uint32_t rttMs = 0;
    std::int64_t rttUs = -1;
    ProbeProblem icmp;
};

namespace {

void enlist(WalkCapture& capture, ProbeSlot& slot) {
    capture.waiting.emplace(probeIdentity(slot.packet), &slot);
    slot.registered = true;
    ++capture.inFlight;
}

void retire(WalkCapture& capture, ProbeSlot& slot) {
    if (!slot.registered) return;
    auto [first, last] = capture.waiting.equal_range(probeIdentity(slot.packet));
    for (auto it = first; it != last; ++it)
        if (it->second == &slot) {
            capture.waiting.erase(it);
            break;
        }
    slot.registered = false;
    --capture.inFlight;
}

// The walk of one destination over its ports, as a state machine the
// scheduler advances after every read and at every deadline.
class DestinationWalk {
public:
    DestinationWalk(std::size_t index, const WalkPlan& plan, ITraceOutput& output, WalkCapture& capture,
                    WalkOpenProblem problem, QuickPace& pace)
        : index_(index),
          request_(*plan.request),
          output_(output),
          destination_(plan.destination),
          port_(plan.firstPort),
          lastPort_(plan.lastPort),
          capture_(capture),
          problem_(std::move(problem)),
          fast_(request_.fastTrace && problem_.silentNeighbour.empty() && problem_.noRoute.empty()),
          quick_(request_.quickTest && !fast_),
          pace_(pace) {}

    ~DestinationWalk() { retireAll(); }

    std::size_t index() const { return index_; }
    WalkCapture& capture() const { return capture_; }
    bool done() const { return step_ == Step::Done; }

    // How long the walk can wait for a frame before it must advance on its own.
    std::uint32_t wakeInMs(bool stop) const {
        switch (step_) {
            case Step::Waiting:
                if (fast_) return fastWait();
                if (quick_) return quickAnswer_ || readFailed_ ? 0 : quickRemaining();
                return paced_.done ? 0 : paced_.timer.remaining();
            case Step::Floor: return floor_.remaining();
            case Step::Pause: return stop ? 0 : pauseStep_.remaining();
            case Step::Throttled: return stop ? 0 : pace_.msUntilReady();
            case Step::Done: return kNoWait;
            default: return 0;
        }
    }

    // A read was made on this walk's capture (the stop and the deadline of a
    // paced probe are tested only after one, as a lone probe does).
    void readMade(bool failed) {
        if (step_ != Step::Waiting) return;
        if (quick_) {
            readSinceSend_ = true;
            if (failed) {
                readFailed_ = true;
                for (ProbeSlot& p : quickSlots_) retire(capture_, p);
            }
            return;
        }
        if (!fast_) {
            readSinceSend_ = true;
            if (failed && !paced_.done) {
                paced_.done = readFailed_ = true;
                retire(capture_, paced_);
            }
            return;
        }
        if (!failed) return;
        // The capture is gone: every probe still waiting has lost its answer with it.
        for (ProbeSlot& p : probes_) {
            if (!p.sent || p.done) continue;
            p.done = true;
            p.outcome = ProbeOutcome::ReadFailed;
            retire(capture_, p);
        }
        fastFailed_ = true;
    }

    // The frame answers slot (found by its identity) unless classifyReply says otherwise.
    bool offer(ProbeSlot& slot, const ReceiveBuffer& frame, const net::InetAddress& from) {
        if (slot.done) return false;
        const ProbeOutcome outcome = classifyReply(slot.packet, frame);
        if (outcome == ProbeOutcome::NoReply) return false;
        retire(capture_, slot);
        slot.done = true;
        if (quick_) return answerQuick(slot, outcome, frame, from);
        if (!fast_) {
            // The hop's answerer is known from here on, even when the deadline passed first.
            slot.outcome = outcome;
            state_.replyAddress = from;
            if (frame.arrivalUs() > 0 && frame.arrivalUs() >= slot.sentUs) state_.rttUs = frame.arrivalUs() - slot.sentUs;
            icmpTypeAndCode(frame.bytes(), icmp_);
            if (outcome == ProbeOutcome::SynAck) sendResetFor(*capture_.packetInterface, slot.packet);
            return true;
        }
        // A reply classified after the probe's deadline is too late to count.
        slot.rttMs = slot.timer.elapsed();
        slot.outcome = slot.timer.expired() ? ProbeOutcome::TimedOut : outcome;
        if (slot.outcome == ProbeOutcome::TimedOut) return true;
        slot.from = from;
        if (frame.arrivalUs() > 0 && frame.arrivalUs() >= slot.sentUs) slot.rttUs = frame.arrivalUs() - slot.sentUs;
        if (outcome == ProbeOutcome::SynAck) sendResetFor(*capture_.packetInterface, slot.packet);
        else icmpTypeAndCode(frame.bytes(), slot.icmp);
        return true;
    }

    // Goes as far as the walk can without waiting.
    void advance(bool stop) {
        for (;;) {
            switch (step_) {
                case Step::Start: start(); break;
                case Step::NextPort:
                    if (stop || port_ >= lastPort_) {
                        step_ = Step::Done;
                        break;
                    }
                    ++port_;
                    step_ = Step::Start;
                    break;
                case Step::BeginHop: beginHop(stop); break;
                case Step::SendProbe:
                    if (fast_) sendFast(stop);
                    else if (quick_) sendQuick();
                    else sendPaced();
                    break;
                case Step::Waiting:
                    if (fast_) {
                        if (!waitFast(stop)) return;
                        break;
                    }
                    if (quick_) {
                        if (!waitQuick(stop)) return;
                        break;
                    }
                    if (!paced_.done && !(readSinceSend_ && (stop || paced_.timer.expired()))) return;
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
                case Step::Throttled:
                    if (stop) {
                        // Stopped before the probe left: nothing to report for it.
                        state_.portDone = true;
                        step_ = Step::EndHop;
                        break;
                    }
                    if (!pace_.ready()) return;
                    step_ = Step::SendProbe;
                    break;
                case Step::EndHop: endHop(); break;
                case Step::Finish: finish(); break;
                case Step::Done: return;
            }
        }
    }

private:
    enum class Step {
        Start, BeginHop, SendProbe, Throttled, Waiting, Floor, Report, Pause, EndHop, Finish, NextPort, Done
    };

    void start() {
        destination_.setPort(static_cast<std::uint16_t>(port_));
        state_ = WalkProbeState{};
        hop_ = 0;
        retireAll();
        quickAnswer_ = nullptr;
        readFailed_ = false;
        output_.traceStarted(destination_, request_.startFlag, request_.hopCount, 0);
        if (problem_.silentNeighbour.empty() && problem_.noRoute.empty()) {
            if (fast_) startFast();
            step_ = Step::BeginHop;
            return;
        }
        // Nothing can be sent (a silent neighbour, no route): the walk says why
        // and ends; that is the answer, not a capture failure.
        const std::string& why = problem_.noRoute.empty() ? problem_.silentNeighbour : problem_.noRoute;
        output_.hopStarted(request_.firstTtl);
        output_.hopProblem(net::InetAddress(), problem_.noRoute.empty() ? why : std::string(kNoRouteText),
                           ProbeProblem{-1, -1, why});
        output_.traceFinished(destination_);
        step_ = Step::NextPort;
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

    void sendPaced() {
        if (k_ >= probesThisHop() || state_.hopDone) {
            step_ = Step::EndHop;
            return;
        }

        state_.rttUs = -1;
        icmp_ = ProbeProblem{};
        readFailed_ = readSinceSend_ = false;
        paced_ = ProbeSlot{};
        paced_.walk = this;
        paced_.outcome = ProbeOutcome::NoReply;
        IRawPacketInterface& packetInterface = *capture_.packetInterface;
        buildProbePacket(paced_.packet, destination_, packetInterface.localAddress(), ttl_, false);
        // What waits in the capture cannot answer this probe; with another walk's
        // probe in flight it may answer that one, so it stays.
        if (capture_.inFlight == 0) packetInterface.discardWaiting();
        paced_.timer = MillisecondTimer(request_.timeoutMs);
        // On the clock of the capture's time stamps, taken as late as the send allows.
        paced_.sentUs = realtimeMicroseconds();
        try {
            packetInterface.send(paced_.packet.data(), static_cast<std::uint32_t>(paced_.packet.size()));
        } catch (const packet::PacketException&) {
            outcome_ = ProbeOutcome::SendFailed;
            step_ = Step::Report;
            return;
        }
        enlist(capture_, paced_);
        step_ = Step::Waiting;
    }

    void endWait() {
        retire(capture_, paced_);
        outcome_ = paced_.outcome;
        state_.rttMs = paced_.timer.elapsed();
        if (state_.rttMs < kProbeFloorMs) {
            floor_ = MillisecondTimer(kProbeFloorMs);
            step_ = Step::Floor;
        } else {
            step_ = Step::Report;
        }
    }

    // The fast walk's probes of this port: every TTL's, in hop order.
    void startFast() {
        retireAll();
        probes_.assign(static_cast<std::size_t>(request_.hopCount) * request_.probesPerHop, ProbeSlot{});
        for (std::size_t i = 0; i < probes_.size(); ++i) {
            probes_[i].walk = this;
            probes_[i].ttl = request_.firstTtl + static_cast<std::uint32_t>(i / request_.probesPerHop);
        }
        nextToSend_ = 0;
        fastFailed_ = false;
        // What came in before the first send cannot answer any of them.
        if (capture_.inFlight == 0) capture_.packetInterface->discardWaiting();
    }

    void fillWindow() {
        while (nextToSend_ < probes_.size() && inWindowNow() < FastProbes::kWindow && !fastFailed_) {
            ProbeSlot& p = probes_[nextToSend_++];
            buildProbePacket(p.packet, destination_, capture_.packetInterface->localAddress(), p.ttl, false);
            p.timer = MillisecondTimer(request_.timeoutMs);
            p.sentUs = realtimeMicroseconds();
            p.sent = true;
            try {
                capture_.packetInterface->send(p.packet.data(), static_cast<std::uint32_t>(p.packet.size()));
            } catch (const packet::PacketException&) {
                p.done = true;
                p.outcome = ProbeOutcome::SendFailed;
                fastFailed_ = true;
                continue;
            }
            enlist(capture_, p);
        }
    }

    std::size_t inWindowNow() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i < nextToSend_; ++i) n += probes_[i].done ? 0 : 1;
        return n;
    }

    void expire() {
        for (std::size_t i = 0; i < nextToSend_; ++i) {
            ProbeSlot& p = probes_[i];
            if (p.done || !p.timer.expired()) continue;
            p.done = true;
            p.outcome = ProbeOutcome::TimedOut;
            p.rttMs = p.timer.elapsed();
            retire(capture_, p);
        }
    }

    std::uint32_t fastWait() const {
        std::uint32_t wait = request_.timeoutMs;
        for (std::size_t i = 0; i < nextToSend_; ++i)
            if (!probes_[i].done) wait = std::min(wait, probes_[i].timer.remaining());
        return wait;
    }

    ProbeSlot& wanted() { return probes_[static_cast<std::size_t>(hop_) * request_.probesPerHop + k_]; }

    void sendFast(bool stop) {
        if (k_ >= request_.probesPerHop || state_.hopDone) {
            step_ = Step::EndHop;
            return;
        }
        step_ = Step::Waiting;
        fillWindow();
        takeFast(stop);
    }

    // After a read or a wait: true when the wanted probe's result is taken.
    // The window is refilled only while the wanted probe waits: once it has its
    // answer the walk may be over (the destination answered).
    bool waitFast(bool stop) {
        expire();
        if (!wanted().done) fillWindow();
        return takeFast(stop);
    }

    bool takeFast(bool stop) {
        const ProbeSlot& p = wanted();
        icmp_ = ProbeProblem{};
        state_.rttUs = -1;
        if (!p.done) {
            if (!stop) return false;
            outcome_ = ProbeOutcome::NoReply;
            step_ = Step::Report;
            return true;
        }
        outcome_ = p.outcome;
        if (p.outcome != ProbeOutcome::SendFailed) state_.rttMs = p.rttMs;
        state_.rttUs = p.rttUs;
        icmp_.icmpType = p.icmp.icmpType;
        icmp_.icmpCode = p.icmp.icmpCode;
        if (p.outcome != ProbeOutcome::TimedOut && p.outcome != ProbeOutcome::SendFailed &&
            p.outcome != ProbeOutcome::ReadFailed)
            state_.replyAddress = p.from;
        step_ = Step::Report;
        return true;
    }

    void reportProbe(bool stop) {
        ProbeOutcome outcome = outcome_;
        if (!fast_ && !quick_ && outcome != ProbeOutcome::SendFailed) {
            // A reply classified after the deadline is too late to count.
            if (readFailed_) outcome = ProbeOutcome::ReadFailed;
            else if (paced_.timer.expired()) outcome = ProbeOutcome::TimedOut;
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
        // A quick test's answer is final; only silence is tried again, at once.
        if (quick_) {
            if (outcome != ProbeOutcome::TimedOut) state_.hopDone = true;
            nextProbe();
            return;
        }
        // A probe that timed out has waited long enough: the next one follows at once.
        if (!fast_ && !request_.noPause && outcome != ProbeOutcome::TimedOut && state_.rttMs < kPauseBelowMs &&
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

    // A quick test: each try leaves within the send budget; the next leaves
    // when the time-out learnt so far passes without an answer; an answer to
    // any try within its whole wait ends the test (reported at the latest
    // try); the last try waits at least until the first try's whole wait ends.
    void sendQuick() {
        if (k_ >= probesThisHop() || state_.hopDone) {
            step_ = Step::EndHop;
            return;
        }
        if (!pace_.ready()) {
            step_ = Step::Throttled;
            return;
        }
        pace_.take();
        state_.rttUs = -1;
        icmp_ = ProbeProblem{};
        readSinceSend_ = false;
        ProbeSlot& p = quickSlots_[k_];
        p = ProbeSlot{};
        p.walk = this;
        IRawPacketInterface& packetInterface = *capture_.packetInterface;
        buildProbePacket(p.packet, destination_, packetInterface.localAddress(), ttl_, false);
        if (capture_.inFlight == 0) packetInterface.discardWaiting();
        p.timer = MillisecondTimer(request_.timeoutMs);
        p.sentUs = realtimeMicroseconds();
        try {
            packetInterface.send(p.packet.data(), static_cast<std::uint32_t>(p.packet.size()));
        } catch (const packet::PacketException&) {
            outcome_ = ProbeOutcome::SendFailed;
            step_ = Step::Report;
            return;
        }
        p.sent = true;
        enlist(capture_, p);
        step_ = Step::Waiting;
    }

    bool answerQuick(ProbeSlot& slot, ProbeOutcome outcome, const ReceiveBuffer& frame, const net::InetAddress& from) {
        // After its whole wait, or after another try's answer, an answer changes nothing.
        if (slot.timer.expired() || quickAnswer_) return true;
        slot.outcome = outcome;
        slot.rttMs = slot.timer.elapsed();
        slot.from = from;
        if (frame.arrivalUs() > 0 && frame.arrivalUs() >= slot.sentUs) slot.rttUs = frame.arrivalUs() - slot.sentUs;
        icmpTypeAndCode(frame.bytes(), slot.icmp);
        if (outcome == ProbeOutcome::SynAck) sendResetFor(*capture_.packetInterface, slot.packet);
        pace_.learn(slot.rttUs >= 0 ? slot.rttUs / 1000.0 : slot.rttMs);
        quickAnswer_ = &slot;
        return true;
    }

    // How long the current try still waits before the next leaves (or the test ends).
    std::uint32_t quickRemaining() const {
        const std::uint32_t learnt = pace_.timeoutMs(request_.timeoutMs);
        const std::uint32_t elapsed = quickSlots_[k_].timer.elapsed();
        std::uint32_t remaining = elapsed < learnt ? learnt - elapsed : 0;
        if (k_ + 1 >= probesThisHop()) remaining = std::max(remaining, quickSlots_[0].timer.remaining());
        return remaining;
    }

    bool waitQuick(bool stop) {
        const ProbeSlot& current = quickSlots_[k_];
        if (quickAnswer_) {
            const ProbeSlot& a = *quickAnswer_;
            outcome_ = a.outcome;
            state_.replyAddress = a.from;
            state_.rttMs = a.rttMs;
            state_.rttUs = a.rttUs;
            icmp_.icmpType = a.icmp.icmpType;
            icmp_.icmpCode = a.icmp.icmpCode;
        } else if (readFailed_) {
            outcome_ = ProbeOutcome::ReadFailed;
            state_.rttMs = current.timer.elapsed();
        } else if (!readSinceSend_) {
            return false;
        } else if (stop) {
            outcome_ = ProbeOutcome::NoReply;
        } else if (quickRemaining() > 0) {
            return false;
        } else {
            outcome_ = ProbeOutcome::TimedOut;
            state_.rttMs = current.timer.elapsed();
        }
        step_ = Step::Report;
        return true;
    }

    std::uint32_t probesThisHop() const {
        return quick_ ? std::min(request_.probesPerHop, kQuickTries) : request_.probesPerHop;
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
        retireAll();
        step_ = Step::NextPort;
        // A capture that cannot send ends the port without traceFinished, and
        // its reason goes to the user, who acknowledges it (or stops the run).
        if (!state_.captureFailed)
            output_.traceFinished(destination_);
        else
            output_.userMessage(state_.captureReason);
    }

    // Probes still in flight when the port's walk ends are no longer awaited.
    void retireAll() {
        retire(capture_, paced_);
        for (ProbeSlot& p : probes_) retire(capture_, p);
        for (ProbeSlot& p : quickSlots_) retire(capture_, p);
    }

    std::size_t index_;
    const TraceRequest& request_;
    ITraceOutput& output_;
    net::InetAddress destination_;
    std::uint32_t port_;
    std::uint32_t lastPort_;
    WalkCapture& capture_;
    WalkOpenProblem problem_;
    const bool fast_;
    const bool quick_;  // a quick port test: no floor, no pause, the answer final
    QuickPace& pace_;
    Step step_ = Step::Start;
    WalkProbeState state_;
    std::uint32_t hop_ = 0;
    std::uint32_t ttl_ = 0;
    std::uint32_t k_ = 0;
    ProbeOutcome outcome_ = ProbeOutcome::NoReply;  // of the probe being reported
    ProbeProblem icmp_;                             // type and code of the ICMP message that answered it
    // Paced: the one probe in flight.
    ProbeSlot paced_;
    MillisecondTimer floor_{0};
    MillisecondTimer pauseStep_{0};
    std::uint32_t pauseSteps_ = 0;
    bool pausing_ = false;
    bool readFailed_ = false;
    bool readSinceSend_ = false;  // one read at least since the send, as a lone probe makes
    // Quick: its tries, and the one whose answer ends the test.
    std::array<ProbeSlot, kQuickTries> quickSlots_{};
    const ProbeSlot* quickAnswer_ = nullptr;
    // Fast: the port's probes, index (ttl - firstTtl) * probesPerHop + k.
    std::vector<ProbeSlot> probes_;
    std::size_t nextToSend_ = 0;
    bool fastFailed_ = false;  // a send or read failed: no further probe leaves
};

class Scheduler {
public:
    Scheduler(const std::vector<WalkPlan>& plans, ServerTestSinks& sinks, std::size_t atOnce, WalkCaptures& captures)
        : plans_(plans), sinks_(sinks), atOnce_(std::max<std::size_t>(atOnce, 1)), captures_(captures) {
        for (const WalkPlan& plan : plans_)
            if (plan.request && plan.request->quickTest) pace_.setRate(plan.request->sendRate);
    }

    void run() {
        std::size_t next = 0;
        for (;;) {
            const bool stop = sinks_.isStopRequested();
            while (!stop && walks_.size() < atOnce_ && next < plans_.size()) startWalk(next++);
            if (walks_.empty()) {
                if (stop || next >= plans_.size()) break;
                continue;
            }
            bool ended = false;
            for (auto w = walks_.begin(); w != walks_.end();) {
                (*w)->advance(stop);
                if (!(*w)->done()) {
                    ++w;
                    continue;
                }
                const std::size_t index = (*w)->index();
                w = walks_.erase(w);
                sinks_.serverEnded(index, {});
                ended = true;
            }
            if (ended) continue;  // the next plans start before any wait
            waitOnce(stop);
        }
        // Stopped before their turn: ended without a report.
        for (; next < plans_.size(); ++next) sinks_.serverEnded(next, plans_[next].failure);
        sinks_.runEnded();
    }

private:
    void startWalk(std::size_t index) {
        const WalkPlan& plan = plans_[index];
        if (!plan.failure.empty()) {
            sinks_.serverEnded(index, plan.failure);
            return;
        }
        net::InetAddress destination = plan.destination;
        destination.setPort(static_cast<std::uint16_t>(plan.firstPort));
        WalkOpenProblem problem;
        WalkCapture* capture = captures_.choose(*plan.request, destination, problem);
        if (!capture) {
            sinks_.serverDeferred(index);
            return;
        }
        walks_.push_back(
            std::make_unique<DestinationWalk>(index, plan, sinks_.server(index), *capture, std::move(problem), pace_));
    }

    // Waits for the next frame on a capture with a probe in flight, or for the
    // earliest deadline of a walk, and hands out what came in.
    void waitOnce(bool stop) {
        std::uint32_t wait = kNoWait;
        for (const auto& w : walks_) wait = std::min(wait, w->wakeInMs(stop));
        std::vector<WalkCapture*> reading;
        for (const auto& c : captures_.all)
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
        for (WalkCapture* c : reading) fds.push_back({c->packetInterface->captureDescriptor(), POLLIN, 0});
        const bool allKnown = std::all_of(fds.begin(), fds.end(), [](const pollfd& p) { return p.fd >= 0; });
        if (allKnown && wait > 0) {
            if (!stop) fds.push_back({sinks_.stopDescriptor(), POLLIN, 0});
            ::poll(fds.data(), fds.size(), static_cast<int>(std::min<std::uint32_t>(wait, 1u << 30)));
        }
        for (WalkCapture* c : reading) readFrom(*c, 0);
    }

    void readFrom(WalkCapture& capture, std::uint32_t waitMs) {
        net::InetAddress from;
        bool delivered = false;
        bool failed = false;
        try {
            delivered = capture.packetInterface->read(*buffer_, from, waitMs);
        } catch (const packet::PacketException&) {
            failed = true;
        }
        for (const auto& w : walks_)
            if (&w->capture() == &capture) w->readMade(failed);
        if (!delivered) return;
        const auto identity = answerIdentity(buffer_->bytes());
        if (!identity) return;
        // The probes that carry this identity; the first that the frame answers takes it.
        std::vector<ProbeSlot*> candidates;
        auto [first, last] = capture.waiting.equal_range(*identity);
        for (auto it = first; it != last; ++it) candidates.push_back(it->second);
        for (ProbeSlot* slot : candidates)
            if (slot->walk->offer(*slot, *buffer_, from)) break;
    }

    const std::vector<WalkPlan>& plans_;
    ServerTestSinks& sinks_;
    std::size_t atOnce_;
    WalkCaptures& captures_;
    QuickPace pace_;
    std::vector<std::unique_ptr<DestinationWalk>> walks_;  // in the order they began
    std::unique_ptr<ReceiveBuffer> buffer_ = std::make_unique<ReceiveBuffer>();
};

}  // namespace

void walkPlans(const std::vector<WalkPlan>& plans, ServerTestSinks& sinks, std::size_t atOnce,
               WalkCaptures& captures) {
    Scheduler(plans, sinks, atOnce, captures).run();
}
