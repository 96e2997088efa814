// Fills a PortCatalogue in the background at start-up: the suggestion list
// first, then the two maps. The user already works while it loads; readers are
// safe throughout (see PortCatalogue.h).
//
// Ownership: the owner (the application object) creates it with new, calls
// start() once, and keeps it and the catalogue until exit. At exit it calls
// stopAndWait() before it destroys the catalogue: the loader gives up between
// two lines, so the wait is short. Only when stopAndWait() returns true may the
// thread object and the catalogue be destroyed; if it ever returns false (a file
// system that hangs a read), leak both rather than free what a worker still
// writes: the process is ending anyway.
//
//     m_loadThread = new LoadThread(m_catalogue);
//     m_loadThread->start();
//     ...
//     if (m_loadThread->stopAndWait()) delete m_loadThread; else leakOnPurpose();
#pragma once

#include <cstdint>
#include <string>

#include "base/Thread.h"
#include "catalogue/PortCatalogue.h"

class LoadThread : public thread::Thread {
public:
    // The paths default to the fixed windowsports.txt and ./wellknownports.txt.
    explicit LoadThread(PortCatalogue& catalogue,
                        std::string windowsPortsPath = catalogue::windowsPortsPath(),
                        std::string wellKnownPortsPath = catalogue::wellKnownPortsPath());

    // requestStop, then polls isRunning in short steps for at most timeoutMs.
    // True when the thread no longer runs (or never ran).
    bool stopAndWait(std::uint32_t timeoutMs = 5000);

protected:
    void run() override;

private:
    PortCatalogue& catalogue_;
    std::string windowsPortsPath_;
    std::string wellKnownPortsPath_;
};
