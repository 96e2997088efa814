#include "packet/InterfaceEnumerator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <deque>
#include <string>
#include <vector>

#include "packet/PacketException.h"

namespace {

// A hand-built adapter chain in the capture library's own record layout.
class AdapterChain {
public:
    // Each adapter: name and its addresses ("v4:198.18.1.10" or "v6:::1").
    void add(const std::string& name, const std::vector<std::string>& addresses) {
        names_.push_back(name);
        pcap_if_t& a = adapters_.emplace_back();
        a.name = names_.back().data();
        pcap_addr_t* previous = nullptr;
        for (const std::string& text : addresses) {
            pcap_addr_t& p = records_.emplace_back();
            if (text.rfind("v4:", 0) == 0) {
                sockaddr_in& in = v4_.emplace_back();
                in.sin_family = AF_INET;
                inet_pton(AF_INET, text.c_str() + 3, &in.sin_addr);
                p.addr = reinterpret_cast<sockaddr*>(&in);
            } else if (text.rfind("v6:", 0) == 0) {
                sockaddr_in6& in6 = v6_.emplace_back();
                in6.sin6_family = AF_INET6;
                inet_pton(AF_INET6, text.c_str() + 3, &in6.sin6_addr);
                p.addr = reinterpret_cast<sockaddr*>(&in6);
            }  // anything else: an address record without an address
            if (previous) previous->next = &p; else a.addresses = &p;
            previous = &p;
        }
        if (adapters_.size() > 1) adapters_[adapters_.size() - 2].next = &a;
    }
    const pcap_if_t* head() const { return adapters_.empty() ? nullptr : &adapters_.front(); }

private:
    std::deque<std::string> names_;
    std::deque<pcap_if_t> adapters_;
    std::deque<pcap_addr_t> records_;
    std::deque<sockaddr_in> v4_;
    std::deque<sockaddr_in6> v6_;
};

constexpr std::uint32_t kLocal = 0xC612010A;  // 198.18.1.10

TEST(AdapterChoice, TheLastAdapterOwningTheLocalAddressWins) {
    AdapterChain chain;
    chain.add("lo", {"v4:127.0.0.1", "v6:::1"});
    chain.add("c0", {"v6:fe80::1", "v4:198.18.1.10"});
    chain.add("dummy0", {});
    chain.add("c1", {"none", "v4:198.18.9.1", "v4:198.18.1.10"});
    chain.add("any", {});
    EXPECT_EQ(packet::findAdapterOwning(chain.head(), kLocal), "c1");
    EXPECT_EQ(packet::findAdapterOwning(chain.head(), 0x7F000001), "lo");
}

TEST(AdapterChoice, NoOwnerGivesNoName) {
    AdapterChain chain;
    chain.add("lo", {"v4:127.0.0.1"});
    chain.add("c0", {"v4:198.18.1.11"});
    EXPECT_EQ(packet::findAdapterOwning(chain.head(), kLocal), "");
    EXPECT_EQ(packet::findAdapterOwning(nullptr, kLocal), "");
    // 0.0.0.0 (no local address learned) is owned by nobody either.
    EXPECT_EQ(packet::findAdapterOwning(chain.head(), 0), "");
}

TEST(InterfaceEnumerator, IndexAtTheCountIsOutOfRange) {
    packet::InterfaceEnumerator adapters;
    EXPECT_EQ(adapters.getInterfaceCount(), 0u);
    try {
        adapters.getInterface(0);
        FAIL() << "no error";
    } catch (const packet::PacketException& e) {
        EXPECT_STREQ(e.what(), "InterfaceEnumerator::getInterface index out of range");
    }
    // The system's own list needs no privileges to read and always holds the loopback device.
    adapters.refresh();
    const std::uint32_t count = adapters.getInterfaceCount();
    ASSERT_GT(count, 0u);
    EXPECT_NE(adapters.getInterface(count - 1), nullptr);
    EXPECT_THROW(adapters.getInterface(count), packet::PacketException);
    EXPECT_EQ(adapters.findAdapterOwning(0x7F000001), "lo");
    adapters.refresh();  // reading anew frees the old list (the sanitizer build checks)
    EXPECT_EQ(adapters.getInterfaceCount(), count);
}

}  // namespace
