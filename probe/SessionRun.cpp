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
#include "probe/CapabilityDroppingInterface.h"
#include "probe/RequestCheck.h"
#include "probeprotocol/ProbeProtocol.h"
#include "trace/TCPTraceThread.h"

namespace probe {
namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 3;

// The capture this session keeps, opened by its first request.
struct KeptCapture {
    std::unique_ptr<IRawPacketInterface> capture;
    bool opened = false;
    packet::RouteChoice choice;
};

// Thrown by a request's open() when the kept capture cannot carry it.
struct NeedsOwnCapture {};

bool sameChoice(const packet::RouteChoice& a, const packet::RouteChoice& b) {
    return a.source == b.source && a.device == b.device;
}

// One request's view of the kept capture: its first open opens it, later ones
// add their destination to it. Dropping the view leaves the capture open.
class BorrowedCapture : public IRawPacketInterface {
public:
    explicit BorrowedCapture(KeptCapture& kept) : kept_(kept) {}
    void setNextHop(net::InetAddress nextHop) override { kept_.capture->setNextHop(nextHop); }
    void setRouteChoice(const packet::RouteChoice& choice) override { choice_ = choice; }
    void open(net::InetAddress destination) override {
        if (!kept_.opened) {
            kept_.opened = true;
            kept_.choice = choice_;
            kept_.capture->setRouteChoice(choice_);
            kept_.capture->open(destination);
            return;
        }
        if (!sameChoice(choice_, kept_.choice) || !kept_.capture->addDestination(destination)) throw NeedsOwnCapture{};
    }
    net::InetAddress localAddress() override { return kept_.capture->localAddress(); }
    void discardWaiting() override { kept_.capture->discardWaiting(); }
    void send(const std::uint8_t* packet, std::uint32_t length) override { kept_.capture->send(packet, length); }
    bool read(ReceiveBuffer& out, net::InetAddress& from, std::uint32_t remainingMs) override {
        return kept_.capture->read(out, from, remainingMs);
    }
    void setWakeDescriptor(int fd) override { kept_.capture->setWakeDescriptor(fd); }
    bool addDestination(net::InetAddress destination) override { return kept_.capture->addDestination(destination); }
    int captureDescriptor() const override { return kept_.capture->captureDescriptor(); }

private:
    KeptCapture& kept_;
    packet::RouteChoice choice_;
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

int runSession(ControlChannel& channel, const PacketInterfaceFactory& makeInterface) {
    channel.beginSession();
    KeptCapture kept;
    kept.capture = makeInterface();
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
                runTrace(request, output, [&kept] { return std::make_unique<BorrowedCapture>(kept); });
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
    kept.capture.reset();
    return kExitDone;
}

}  // namespace probe
