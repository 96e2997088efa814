#include "probe/SessionCaptures.h"

#include <thread>
#include <vector>

#include <netinet/in.h>
#include <pcap/pcap.h>
#include <sys/socket.h>

#include "packet/PacketException.h"
#include "probe/ProcessHardening.h"

namespace probe {
namespace {

struct Families {
    bool ipv4 = false;
    bool ipv6 = false;
};

// Link-local IPv6 addresses are no probe's source (their destinations are refused).
Families familiesOf(const pcap_if_t& device) {
    Families f;
    for (const pcap_addr_t* a = device.addresses; a != nullptr; a = a->next) {
        if (a->addr == nullptr) continue;
        if (a->addr->sa_family == AF_INET) f.ipv4 = true;
        if (a->addr->sa_family == AF_INET6 &&
            !IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6*>(a->addr)->sin6_addr))
            f.ipv6 = true;
    }
    return f;
}

}  // namespace

std::optional<std::string> SessionCaptures::openAll() {
    // Without the capability (a helper installed without it) nothing opens,
    // and every request goes to a lone helper, which says what is missing.
    const bool raised = raiseNetRaw().empty();
    pcap_if_t* devices = nullptr;
    char error[PCAP_ERRBUF_SIZE] = {};
    if (raised && ::pcap_findalldevs(&devices, error) == 0) {
        for (const pcap_if_t* d = devices; d != nullptr; d = d->next) {
            if ((d->flags & PCAP_IF_UP) == 0) continue;
            const Families families = familiesOf(*d);
            for (const bool ipv6 : {false, true}) {
                if (!(ipv6 ? families.ipv6 : families.ipv4)) continue;
                SessionCapture kept;
                kept.capture = std::make_unique<CapabilityDroppingInterface>();
                kept.adapter = d->name;
                kept.ipv6 = ipv6;
                all.push_back(std::move(kept));
            }
        }
        ::pcap_freealldevs(devices);
        // Each open waits for the kernel (the receive ring's set-up, tens of
        // ms); side by side those waits overlap. Each thread starts with the
        // main thread's capabilities and takes them along when it ends, before
        // the main thread drops its own.
        std::vector<char> opened(all.size(), 0);
        std::vector<std::thread> openers;
        for (std::size_t i = 0; i < all.size(); ++i)
            openers.emplace_back([this, i, &opened] {
                try {
                    all[i].capture->openAdapter(all[i].adapter, all[i].ipv6);
                    opened[i] = 1;
                } catch (const packet::PacketException&) {
                }
            });
        for (std::thread& t : openers) t.join();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (opened[i]) all[kept++] = std::move(all[i]);
        all.resize(kept);
    }
    if (const std::string problem = dropAllCapabilities(); !problem.empty())
        return "tolvane-probe could not drop its capabilities: " + problem;
    for (SessionCapture& c : all) c.capture->capabilitiesDropped();
    return std::nullopt;
}

}  // namespace probe
