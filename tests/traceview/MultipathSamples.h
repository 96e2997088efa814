// Sample multipath paths for the picture's tests and its screenshot.
#pragma once

#include <string>

#include "traceview/MultipathPictureModel.h"

namespace multipathSamples {

// Adds a box and returns its index.
inline std::size_t add(MultipathPictureModel& m, int ttl, std::string label, std::string tooltip,
                       bool destination = false, bool silent = false) {
    m.boxes.push_back({ttl, std::move(label), std::move(tooltip), destination, silent});
    return m.boxes.size() - 1;
}

inline std::string share(int flows, int of, const char* rtt) {
    return std::string("RTT ") + rtt + " ms, loss 0 %\n" + std::to_string(flows) + " of " + std::to_string(of) +
           " flows (" + std::to_string(100 * flows / of) + " %)";
}

// A gateway, a diamond of width 4 that joins again, then a nested diamond
// (two branches that each split in two and join pairwise, then join), a
// router that lets some flows go unanswered, and the destination at TTL 9.
inline MultipathPictureModel diamonds() {
    MultipathPictureModel m;
    const std::size_t gw = add(m, 1, "198.18.0.1\ngw.lab.example", share(16, 16, "0.4"));
    std::size_t wide[4];
    for (int i = 0; i < 4; ++i)
        wide[i] = add(m, 2, "198.18.1." + std::to_string(i + 1) + "\nlb" + std::to_string(i + 1) + ".lab.example",
                      share(4, 16, "1.1"));
    const std::size_t join = add(m, 3, "198.18.2.1\ncore.lab.example", share(16, 16, "2.0"));
    for (std::size_t w : wide) m.links.push_back({gw, w}), m.links.push_back({w, join});
    std::size_t outer[2], inner[4], pair[2];
    for (int i = 0; i < 2; ++i) {
        outer[i] = add(m, 4, "198.18.3." + std::to_string(i + 1), share(8, 16, "3.2"));
        m.links.push_back({join, outer[i]});
    }
    for (int i = 0; i < 4; ++i) {
        inner[i] = add(m, 5, "198.18.4." + std::to_string(i + 1), share(4, 16, "4.5"));
        m.links.push_back({outer[i / 2], inner[i]});
    }
    for (int i = 0; i < 2; ++i) {
        pair[i] = add(m, 6, "198.18.5." + std::to_string(i + 1), share(8, 16, "5.1"));
        m.links.push_back({inner[2 * i], pair[i]});
        m.links.push_back({inner[2 * i + 1], pair[i]});
    }
    const std::size_t edge = add(m, 7, "198.18.6.1\nedge.lab.example", share(14, 16, "6.0"));
    const std::size_t quiet = add(m, 7, "*", "no answer\n2 of 16 flows (12 %)", false, true);
    for (std::size_t p : pair) m.links.push_back({p, edge});
    m.links.push_back({pair[1], quiet});
    const std::size_t last = add(m, 8, "198.18.7.1", share(16, 16, "6.9"));
    m.links.push_back({edge, last});
    m.links.push_back({quiet, last});
    const std::size_t dest = add(m, 9, "198.18.9.10\nfiles.lab.example", "RTT 7.3 ms, loss 0 %\nport 443 open\n16 of 16 flows (100 %)", true);
    m.links.push_back({last, dest});
    return m;
}

// One TTL with `width` boxes between a gateway and a join.
inline MultipathPictureModel wideHop(int width) {
    MultipathPictureModel m;
    const std::size_t gw = add(m, 1, "198.18.0.1", share(width, width, "0.4"));
    const std::size_t join = add(m, 3, "198.18.2.1", share(width, width, "2.0"), true);
    for (int i = 0; i < width; ++i) {
        const std::size_t b = add(m, 2, "198.18.1." + std::to_string(i + 1) + "\nlb" + std::to_string(i + 1) + ".lab.example",
                                  share(1, width, "1.1"));
        m.links.push_back({gw, b});
        m.links.push_back({b, join});
    }
    return m;
}

}  // namespace multipathSamples
