#include "probe/CapabilityDroppingInterface.h"

#include <mutex>
#include <string>

#include "packet/PacketException.h"
#include "probe/ProcessHardening.h"
#include "probe/SendBudget.h"

namespace probe {

CapabilityDroppingInterface::CapabilityDroppingInterface() {
    // The capability is in effect only between these two: while the capture and
    // its sockets are made, after the route lookup and the choice of adapter.
    capture_.setOnCaptureOpening([this] {
        if (dropped_) return;
        const std::string problem = raiseNetRaw();
        if (!problem.empty()) throw CapabilityDropFailure("tolvane-probe could not use its capability: " + problem);
    });
    capture_.setOnCaptureOpened([this] { dropOnce(); });
}

void CapabilityDroppingInterface::open(net::InetAddress destination) {
    try {
        capture_.open(destination);
    } catch (...) {
        dropOnce();
        throw;
    }
    dropOnce();
}

void CapabilityDroppingInterface::dropOnce() {
    if (dropped_) return;
    const std::string problem = dropAllCapabilities();
    if (!problem.empty()) throw CapabilityDropFailure("tolvane-probe could not drop its capabilities: " + problem);
    dropped_ = true;
}

// open() leaves only with the capabilities gone or by throwing; a caller that
// sends or reads without a successful open() meets this instead of the network.
void CapabilityDroppingInterface::requireDropped(const char* operation) const {
    if (!dropped_) throw packet::PacketException(std::string(operation) + " Failed: Interface not opened");
}

void CapabilityDroppingInterface::discardWaiting() {
    if (dropped_) capture_.discardWaiting();
}

namespace {

// One budget for the whole helper, however many interfaces its runs open.
std::mutex budgetMutex;
SendBudget budget;

}  // namespace

std::uint32_t CapabilityDroppingInterface::framesLeft() {
    std::lock_guard lock(budgetMutex);
    return budget.framesLeft();
}

void CapabilityDroppingInterface::send(const std::uint8_t* packet, std::uint32_t length) {
    requireDropped("PacketInterface::sendPacket");
    {
        std::lock_guard lock(budgetMutex);
        if (auto problem = budget.take(SendBudget::Clock::now())) throw SendBudgetExceeded(*problem);
    }
    capture_.send(packet, length);
}

bool CapabilityDroppingInterface::read(ReceiveBuffer& out, net::InetAddress& from, std::uint32_t remainingMs) {
    requireDropped("PacketInterface::readPacket");
    return capture_.read(out, from, remainingMs);
}

}  // namespace probe
