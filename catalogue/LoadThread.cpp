#include "catalogue/LoadThread.h"

#include <chrono>
#include <thread>

LoadThread::LoadThread(PortCatalogue& catalogue, std::string windowsPortsPath,
                       std::string wellKnownPortsPath)
    : catalogue_(catalogue),
      windowsPortsPath_(std::move(windowsPortsPath)),
      wellKnownPortsPath_(std::move(wellKnownPortsPath)) {}

bool LoadThread::stopAndWait(std::uint32_t timeoutMs) {
    requestStop();
    // The real clock, not the engine's replaceable one: exit must not hang on a test clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (isRunning()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void LoadThread::run() {
    // The loaders look at the stop request between lines, so an exit while the
    // lists load ends within one line instead of waiting for the whole file.
    const catalogue::StopPredicate stop = [this] { return isStopRequested(); };
    catalogue_.loadWindowsPorts(windowsPortsPath_, stop);
    catalogue_.loadWellKnownPorts(wellKnownPortsPath_, stop);
}
