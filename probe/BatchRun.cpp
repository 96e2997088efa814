#include "probe/BatchRun.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "net/AddressRules.h"
#include "net/TextHelpers.h"
#include "probe/RequestCheck.h"
#include "trace/ServerTestRun.h"

namespace probe {
namespace {

constexpr int kExitDone = 0;
constexpr int kExitRefused = 2;
constexpr int kExitFailed = 3;

// One server's sink: its lines go out under its index; its capture message
// waits for the front end's "ack" as a lone run's does.
class ServerLineOutput : public LineEncodingOutput {
public:
    ServerLineOutput(ControlChannel& channel, std::uint32_t index)
        : LineEncodingOutput([&channel, index](const std::string& line) { channel.writeLine(serverLine(index, line)); }),
          channel_(channel),
          index_(index) {}
    void userMessage(const std::string& text) override {
        if (channel_.writeLine(serverLine(index_, notifyLine(text)))) channel_.waitForAck();
    }

private:
    ControlChannel& channel_;
    std::uint32_t index_;
};

class ChannelSinks : public ServerTestSinks {
public:
    ChannelSinks(ControlChannel& channel, std::size_t count) : channel_(channel) {
        for (std::size_t i = 0; i < count; ++i)
            outputs_.push_back(std::make_unique<ServerLineOutput>(channel, static_cast<std::uint32_t>(i)));
    }
    ITraceOutput& server(std::size_t index) override { return *outputs_.at(index); }
    void serverEnded(std::size_t index, const std::string& failure) override {
        if (!failure.empty()) channel_.writeLine(serverLine(static_cast<std::uint32_t>(index), failedLine(failure)));
        channel_.writeLine(endedLine(static_cast<std::uint32_t>(index)));
    }
    void serverDeferred(std::size_t index) override { channel_.writeLine(deferredLine(static_cast<std::uint32_t>(index))); }
    bool isStopRequested() override {
        channel_.pollControl();
        return channel_.stopRequested();
    }
    int stopDescriptor() override { return channel_.inputDescriptor(); }
    void runEnded() override {
        channel_.writeLine(std::string(kDoneLine));
        ::shutdown(STDOUT_FILENO, SHUT_WR);
    }

private:
    ControlChannel& channel_;
    std::vector<std::unique_ptr<ServerLineOutput>> outputs_;
};

int refuse(ControlChannel& channel, const std::string& problem) {
    std::fprintf(stderr, "tolvane-probe: request refused: %s\n", problem.c_str());
    channel.writeLine(refusedLine(problem));
    return kExitRefused;
}

}  // namespace

int runBatch(ControlChannel& channel, const BatchHeader& header, const PacketInterfaceFactory& makeInterface) {
    std::vector<TraceRequest> requests;
    requests.reserve(header.count);
    const std::vector<net::LocalSubnet> subnets = net::localSubnets();
    for (std::uint32_t i = 0; i < header.count; ++i) {
        std::string line;
        std::string problem;
        if (!channel.readRequestLine(line, problem)) return refuse(channel, problem);
        try {
            requests.push_back(decodeRequest(line));
        } catch (const ProtocolError& e) {
            return refuse(channel, formatString("malformed request %u: %s", i, e.what()));
        }
        if (const auto bad = requestProblem(requests.back()))
            return refuse(channel, formatString("request %u: %s", i, bad->c_str()));
        if (const auto bad = sourceAddressProblem(requests.back()))
            return refuse(channel, formatString("request %u: %s", i, bad->c_str()));
        if (const auto bad = localSubnetProblem(requests.back(), subnets))
            return refuse(channel, formatString("request %u: %s", i, bad->c_str()));
    }
    ChannelSinks sinks(channel, requests.size());
    // The capabilities go with the first capture's open: a server behind
    // another adapter is handed back (deferred) for a helper of its own.
    bool made = false;
    const PacketInterfaceFactory firstOnly = [&]() -> std::unique_ptr<IRawPacketInterface> {
        if (made) return nullptr;
        made = true;
        return makeInterface();
    };
    try {
        runServerTests(requests, sinks, header.atOnce, firstOnly);
    } catch (const std::exception& e) {
        channel.writeLine(failedLine(e.what()));
        return kExitFailed;
    }
    return kExitDone;
}

}  // namespace probe
