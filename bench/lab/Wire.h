// The client's adapter as the lab benchmark watches it: outgoing SYNs toward the
// lab's server and the frames that come back, with the kernel's time stamps
// (real time, ms), so a program's start can be set against what it sent.
#pragma once

#include <vector>

#include "tests/support/LabEngineRun.h"

namespace labbench {

class Wire {
public:
    Wire();  // exits the benchmark when the capture cannot be opened
    void drain();
    // Real time (ms) of the first outgoing SYN seen within limitMs, or -1.
    double firstSyn(double limitMs);
    // SYN -> answer times on the wire, in order: for each SYN, the first TCP or
    // ICMP frame that comes in after it (ms).
    std::vector<double> wireRtts(double limitMs);
    // Real time (ms) of the last frame that came in within limitMs, or -1.
    double lastIncoming(double limitMs);

private:
    bool next(int waitMs);
    labsupport::AdapterCapture capture_;
    double ts_ = 0;
    bool isSyn_ = false;
    bool incoming_ = false;
};

}  // namespace labbench
