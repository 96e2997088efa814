#include "bench/lab/Wire.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/lab/Processes.h"

namespace labbench {

Wire::Wire() : capture_("c0", "tcp or icmp") {
    if (!capture_.ok()) {
        std::fprintf(stderr, "wire: %s\n", capture_.error().c_str());
        std::exit(1);
    }
}

void Wire::drain() {
    while (next(0)) {}
}

double Wire::firstSyn(double limitMs) {
    const double end = nowMonoMs() + limitMs;
    while (nowMonoMs() < end) {
        if (!next(1)) continue;
        if (isSyn_) return ts_;
    }
    return -1;
}

std::vector<double> Wire::wireRtts(double limitMs) {
    std::vector<double> out;
    double synAt = -1;
    const double end = nowMonoMs() + limitMs;
    while (nowMonoMs() < end) {
        if (!next(1)) continue;
        if (isSyn_) synAt = ts_;
        else if (incoming_ && synAt >= 0) {
            out.push_back(ts_ - synAt);
            synAt = -1;
        }
    }
    return out;
}

double Wire::lastIncoming(double limitMs) {
    double last = -1;
    const double end = nowMonoMs() + limitMs;
    while (nowMonoMs() < end)
        if (next(1) && incoming_) last = ts_;
    return last;
}

bool Wire::next(int waitMs) {
    const auto frame = capture_.next(waitMs);
    if (!frame || frame->length < 34) return false;
    const std::uint8_t* f = frame->bytes;
    ts_ = frame->timeMs;
    const int ihl = (f[14] & 0x0f) * 4;
    const bool tcp = f[23] == 6 && frame->length >= static_cast<unsigned>(14 + ihl + 14);
    const bool toServer = std::memcmp(f + 30, "\xc6\x12\x04\x64", 4) == 0;
    isSyn_ = tcp && toServer && (f[14 + ihl + 13] & 0x12) == 0x02;
    incoming_ = std::memcmp(f + 30, "\xc6\x12\x01\x0a", 4) == 0;
    return true;
}

}  // namespace labbench
