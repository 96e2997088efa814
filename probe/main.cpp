// tolvane-probe: carries out trace runs for an unprivileged front end (one
// request, a batch of port tests, or a session of tagged requests). It is
// the only program of the system that holds CAP_NET_RAW (a file capability), so
// it trusts nothing it is given: no environment, at most 64 of it per user, and
// a request that must look exactly like one the system makes (a numeric address:
// it never resolves a name), read and checked with no capability in effect and
// within a time limit. CAP_NET_RAW is in effect only while its capture and
// sockets are made; it gives up every capability once they are open, before the
// first frame goes out or comes in. Lines in and out
// follow probeprotocol/ProbeProtocol.h.
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "net/AddressRules.h"
#include "net/SocketException.h"
#include "probe/BatchRun.h"
#include "probe/CapabilityDroppingInterface.h"
#include "probe/ControlChannel.h"
#include "probe/HelperLimit.h"
#include "probe/ProcessHardening.h"
#include "probe/RequestCheck.h"
#include "probe/SessionRun.h"
#include "probeprotocol/ProbeProtocol.h"
#include "trace/Notifier.h"
#include "trace/TCPTraceThread.h"
#include "trace/TraceRun.h"

namespace {

constexpr int kExitDone = 0;
// The front ends write the whole request as soon as the helper starts; one that
// has not come by then never will.
constexpr std::chrono::seconds kRequestWait{60};
constexpr int kExitRefused = 2;
constexpr int kExitFailed = 3;

int refuse(probe::ControlChannel& channel, const std::string& problem) {
    std::fprintf(stderr, "tolvane-probe: request refused: %s\n", problem.c_str());
    channel.writeLine(probe::refusedLine(problem));
    return kExitRefused;
}

int fail(probe::ControlChannel& channel, const std::string& problem) {
    channel.writeLine(probe::failedLine(problem));
    return kExitFailed;
}

std::unique_ptr<IRawPacketInterface> makeUnprivilegedCapture() {
    return std::make_unique<probe::CapabilityDroppingInterface>();
}

}  // namespace

int main(int argc, char**) {
    probe::ControlChannel channel(STDIN_FILENO, STDOUT_FILENO);
    const std::string hardening = probe::hardenProcess();
    if (!hardening.empty()) return refuse(channel, "the helper could not drop its privileges: " + hardening);
    if (argc != 1) return refuse(channel, "tolvane-probe takes no arguments; it reads one request on standard input");
    if (const auto tooMany = probe::helperLimitProblem()) {
        std::fprintf(stderr, "%s\n", tooMany->c_str());
        return fail(channel, *tooMany);
    }

    channel.setRequestDeadline(std::chrono::steady_clock::now() + kRequestWait,
                               "no whole request within " + std::to_string(kRequestWait.count()) + " s");
    std::string line;
    std::string problem;
    if (!channel.readRequestLine(line, problem)) return refuse(channel, problem);
    if (line == probe::kSessionLine) return probe::runSession(channel);
    if (probe::isBatchHeader(line)) {
        probe::BatchHeader header;
        try {
            header = probe::decodeBatchHeader(line);
        } catch (const probe::ProtocolError& e) {
            return refuse(channel, std::string("malformed batch: ") + e.what());
        }
        return probe::runBatch(channel, header, makeUnprivilegedCapture);
    }
    TraceRequest request;
    try {
        request = probe::decodeRequest(line);
    } catch (const probe::ProtocolError& e) {
        return refuse(channel, std::string("malformed request: ") + e.what());
    }
    if (const auto bad = probe::requestProblem(request)) return refuse(channel, *bad);
    if (const auto bad = probe::sourceAddressProblem(request)) return refuse(channel, *bad);
    if (const auto bad = probe::localSubnetProblem(request, net::localSubnets())) return refuse(channel, *bad);

    // The capture-driver message goes to the front end, and the run waits, as an
    // in-process worker waits for the message box to close.
    setUserNotifier([&channel](const std::string& text) {
        if (channel.writeLine(probe::notifyLine(text))) channel.waitForAck();
    });
    probe::HelperOutput output(channel);
    PacketInterfaceHandle capture;
    try {
        capture = runTrace(request, output, makeUnprivilegedCapture);
    } catch (const net::SocketException& e) {
        return fail(channel, hostFailureText(e, request.host));
    } catch (const std::exception& e) {
        return fail(channel, e.what());
    }
    // The front end has everything once the output ends; closing the capture
    // waits for the kernel (tens of ms) and nobody needs to wait with it. The
    // standard error, the front end's own, ends too: a pipe reading it (a shell's
    // `2>&1 | ...`) would otherwise wait for the close as well.
    channel.writeLine(std::string(probe::kRunEndedLine));
    channel.closeOutput();
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDERR_FILENO);
        ::close(nothing);
    }
    capture.reset();
    return kExitDone;
}
