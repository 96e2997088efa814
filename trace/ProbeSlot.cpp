#include "trace/ProbeSlot.h"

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
