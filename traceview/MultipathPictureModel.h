// What the picture of a multipath trace shows: the interfaces found at each
// TTL as boxes and the links between interfaces of consecutive TTLs. Plain
// data, filled from a finished (or growing) multipath trace and handed to
// MultipathPicture::SetModel or TraceOutput::ShowPaths.
//
//   MultipathPictureModel m;
//   m.boxes.push_back({1, "198.18.0.1 gw.lab.example", "RTT 1.2 ms, loss 0 %, 6 of 6 flows", false, false});
//   m.boxes.push_back({2, "198.18.1.1", "RTT 3.4 ms, loss 0 %, 3 of 6 flows", false, false});
//   m.links.push_back({0, 1});
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct MultipathPictureBox {
    int ttl;              // the TTL the interface answered at (1 for the first router)
    std::string label;    // the interface's address and name; a '\n' starts a second line
    std::string tooltip;  // RTT and loss text, share of flows
    bool destination;     // the box is the destination
    bool silent;          // a "*" box: the flows that got no answer at this TTL
};

struct MultipathPictureLink {
    std::size_t from, to;  // indices into boxes; `to` is one TTL further than `from`
};

struct MultipathPictureModel {
    std::vector<MultipathPictureBox> boxes;
    std::vector<MultipathPictureLink> links;
};
