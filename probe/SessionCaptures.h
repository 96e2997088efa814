// The captures of a session's helper, opened before it reads its first
// request, as mtr-packet opens its sockets: one on every adapter that is up
// and holds an address of a family (IPv4; IPv6 other than link-local), for that
// family. CAP_NET_RAW is in effect only while they open; every capability is
// gone before the first request is read. A request takes the capture whose
// adapter its route leaves by (SessionCapture::aimed once its first
// destination is set up there, later ones added to it); a destination behind
// no such capture (an adapter that appeared later) finds none and is handed
// back for a fresh helper.
//
//   SessionCaptures captures;
//   if (auto problem = captures.openAll()) fail(*problem);   // capabilities gone
//   for (SessionCapture& c : captures.all) ...
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "net/InetAddress.h"
#include "packet/RouteInfo.h"
#include "probe/CapabilityDroppingInterface.h"

namespace probe {

struct SessionCapture {
    std::unique_ptr<CapabilityDroppingInterface> capture;
    std::string adapter;
    bool ipv6 = false;
    // Set by the first destination it carries; later ones share it only with
    // the same route choice and next hop.
    bool aimed = false;
    packet::RouteChoice choice;
    net::InetAddress nextHop;
};

struct SessionCaptures {
    // Opens what it can (an adapter whose capture fails to open is left out:
    // its destinations go to a fresh helper), then drops every capability.
    // The problem when the capabilities could not be dropped.
    std::optional<std::string> openAll();

    std::deque<SessionCapture> all;
};

}  // namespace probe
