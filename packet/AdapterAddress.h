// What the kernel knows of an adapter by name: its own hardware address, and
// whether it speaks ARP at all (the loopback device and IFF_NOARP devices don't).
#pragma once

#include <cstdint>
#include <string>

namespace packet {

// The adapter's own hardware address (SIOCGIFHWADDR). Throws PacketException
// "Unable to open the adapter" when no such adapter exists, "Error retrieving the
// MAC address of the adapter" when the kernel refuses the query. The loopback
// device's address is all zero.
void getAdapterMacAddress(const std::string& adapterName, std::uint8_t out[6]);

// False for the loopback device and devices flagged IFF_NOARP: frames there go
// to and come from the all-zero hardware address, no ARP exchange is made. True
// when the flags cannot be read (an ARP request that nobody answers is harmless).
bool adapterUsesArp(const std::string& adapterName);

// True for the loopback device. Frames injected there reach the kernel without
// the route that locally sent packets carry, and the kernel drops those with a
// 127/8 destination as martians, so probes toward it go through a raw IPv4
// socket instead.
bool adapterIsLoopback(const std::string& adapterName);

}  // namespace packet
