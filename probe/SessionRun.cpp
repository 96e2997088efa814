#include "probe/SessionRun.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "net/AddressRules.h"
#include "net/SocketException.h"
#include "packet/PacketException.h"
#include "probe/CapabilityDroppingInterface.h"
#include "probe/RequestCheck.h"
#include "probe/SessionCaptures.h"
#include "probeprotocol/ProbeProtocol.h"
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
        if (channel_.writeLine(taggedLine(tag_, notifyLine(text)))) channel_.waitForAck();
    }
    bool isStopRequested() override {
        channel_.pollControl();
        return channel_.stopRequested() || LineEncodingOutput::isStopRequested();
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
    ControlChannel::Queued next;
    while (channel.nextRequest(next)) {
        const Tag tag = next.tag;
        channel.setCurrent(tag);
        TraceRequest request;
        if (auto refusal = checkRequest(next.request, request)) {
            std::fprintf(stderr, "tolvane-probe: request %u refused: %s\n", tag, refusal->c_str());
            channel.writeLine(taggedLine(tag, refusedLine(*refusal)));
        } else if (std::uint64_t{request.hopCount} * request.probesPerHop * 2 > CapabilityDroppingInterface::framesLeft()) {
            // Its probes and their resets could run past what this helper may
            // still send: a fresh helper has the whole budget.
            channel.writeLine(taggedLine(tag, kDeferredWord));
        } else {
            TaggedOutput output(channel, tag);
            try {
                runTrace(request, output, [&captures] { return std::make_unique<BorrowedCapture>(captures); });
            } catch (const NeedsOwnCapture&) {
                channel.writeLine(taggedLine(tag, kDeferredWord));
            } catch (const net::SocketException& e) {
                channel.writeLine(taggedLine(tag, failedLine(hostFailureText(e, request.host))));
            } catch (const std::exception& e) {
                // The capture or the send budget: nothing this helper runs later can do better.
                channel.writeLine(taggedLine(tag, failedLine(e.what())));
                channel.writeLine(taggedLine(tag, kEndedWord));
                channel.writeLine(failedLine(e.what()));
                return kExitFailed;
            }
        }
        channel.writeLine(taggedLine(tag, kEndedWord));
        channel.setCurrent(0);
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
