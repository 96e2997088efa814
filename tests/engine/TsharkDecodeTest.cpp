// A decoder we did not write reads our frames: the probe and its reset go into
// a pcap file, tshark decodes them with checksum verification on, and every
// field it reports must agree with what the builder was asked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "packet/NeighborFrame.h"
#include "trace/ProbePacket.h"

namespace {

using Frame = std::vector<std::uint8_t>;

Frame ethernet(const ProbePacket& p) {
    const bool v6 = p.isIpv6();
    const std::uint8_t header[14] = {0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01,
                                     static_cast<std::uint8_t>(v6 ? 0x86 : 0x08), static_cast<std::uint8_t>(v6 ? 0xDD : 0x00)};
    Frame f(sizeof header + p.size());
    std::copy(std::begin(header), std::end(header), f.begin());
    std::copy(p.packet().begin(), p.packet().end(), f.begin() + sizeof header);
    return f;
}

template <typename T>
void put(std::ofstream& out, T v) {
    out.write(reinterpret_cast<const char*>(&v), sizeof v);  // pcap headers are in the writer's byte order
}

// The classic pcap format: a 24-byte file header, then per frame a 16-byte record header.
void writePcap(const std::string& path, const std::vector<Frame>& frames) {
    std::ofstream out(path, std::ios::binary);
    put<std::uint32_t>(out, 0xA1B2C3D4);
    put<std::uint16_t>(out, 2);
    put<std::uint16_t>(out, 4);
    put<std::int32_t>(out, 0);
    put<std::uint32_t>(out, 0);
    put<std::uint32_t>(out, 65535);
    put<std::uint32_t>(out, 1);  // Ethernet
    std::uint32_t second = 1;
    for (const Frame& f : frames) {
        put<std::uint32_t>(out, second++);
        put<std::uint32_t>(out, 0);
        put<std::uint32_t>(out, static_cast<std::uint32_t>(f.size()));
        put<std::uint32_t>(out, static_cast<std::uint32_t>(f.size()));
        out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    }
}

const char* const kFields[] = {"ip.version",     "ip.hdr_len",  "ip.dsfield",   "ip.len",
                               "ip.id",          "ip.flags.df", "ip.flags.mf",  "ip.frag_offset",
                               "ip.ttl",         "ip.proto",    "ip.checksum.status", "ip.src",
                               "ip.dst",         "tcp.srcport", "tcp.dstport",  "tcp.seq_raw",
                               "tcp.ack_raw",    "tcp.hdr_len", "tcp.flags",    "tcp.window_size_value",
                               "tcp.checksum.status", "tcp.urgent_pointer", "eth.type"};

template <typename Fields = decltype(kFields)>
std::vector<std::vector<std::string>> decode(const std::string& path, const Fields& fields = kFields) {
    std::string command = "tshark -r '" + path +
                          "' -o tcp.check_checksum:TRUE -o ip.check_checksum:TRUE -T fields -E separator=,";
    for (const char* f : fields) command += std::string(" -e ") + f;
    command += " 2>/dev/null";
    std::vector<std::vector<std::string>> rows;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return rows;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::vector<std::string> row;
        std::stringstream ss(text);
        for (std::string cell; std::getline(ss, cell, ',');) row.push_back(cell);
        rows.push_back(row);
    }
    pclose(pipe);
    return rows;
}

std::string hex16(std::uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04x", v);
    return b;
}

}  // namespace

TEST(TsharkDecode, AgreesWithTheBuiltFrames) {
    const net::InetAddress destination(0xC6120502, 443);  // 198.18.5.2
    const net::InetAddress source(0xC6120001, 0);         // 198.18.0.1
    seedProbeRandom(2024);
    ProbePacket probe;
    buildProbePacket(probe, destination, source, 7, false);
    ProbePacket reset;
    buildResetPacket(reset, probe, probe.tcp().sequence().get() + 1u);
    ProbePacket corrupted = probe;  // proves the verdicts are real
    corrupted.bytes[10] ^= 0x01;
    corrupted.bytes[36] ^= 0x01;

    char dir[] = "/tmp/tolvane-tshark-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/probe.pcap";
    writePcap(path, {ethernet(probe), ethernet(reset), ethernet(corrupted)});
    const auto rows = decode(path);
    std::remove(path.c_str());
    rmdir(dir);
    ASSERT_EQ(rows.size(), 3u) << "tshark decoded nothing (is it installed?)";

    const std::string id = hex16(probeIdentification());
    const std::string port = std::to_string(probe.tcp().sourcePort().get());
    const std::string seq = std::to_string(probe.tcp().sequence().get());
    const std::string seqPlus1 = std::to_string(probe.tcp().sequence().get() + 1u);
    // Checksum status: 1 good, 0 bad.
    const std::vector<std::string> expected[] = {
        {"4", "20", "0x00", "40", id, "1", "0", "0", "7", "6", "1", "198.18.0.1", "198.18.5.2", port, "443", seq, "0",
         "20", "0x0002", "65535", "1", "0", "0x0800"},
        {"4", "20", "0x00", "40", id, "1", "0", "0", "7", "6", "1", "198.18.0.1", "198.18.5.2", port, "443", seqPlus1,
         "1", "20", "0x0004", "0", "1", "0", "0x0800"},
    };
    EXPECT_EQ(rows[0], expected[0]) << "probe";
    EXPECT_EQ(rows[1], expected[1]) << "reset";
    ASSERT_EQ(rows[2].size(), std::size(kFields));
    EXPECT_EQ(rows[2][10], "0") << "tshark did not flag a bad IPv4 checksum";
    EXPECT_EQ(rows[2][20], "0") << "tshark did not flag a bad TCP checksum";
}

// The IPv6 probe, its reset and a neighbour solicitation, as tshark's
// dissectors read them: the hop limit where the TTL was, the flow label, the
// TCP checksum over the IPv6 pseudo-header, the ICMPv6 checksum, the
// solicited-node group and its multicast hardware address.
TEST(TsharkDecode, AgreesWithTheIpv6Frames) {
    net::Ipv6Bytes to{0x20, 0x01, 0x0d, 0xb8, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};    // 2001:db8:4::2
    net::Ipv6Bytes from{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};  // 2001:db8::10
    seedProbeRandom(2024);
    ProbePacket probe;
    buildProbePacket(probe, net::InetAddress(to, 443), net::InetAddress(from, 0), 7, false);
    ProbePacket reset;
    buildResetPacket(reset, probe, probe.tcp().sequence().get() + 1u);
    ProbePacket corrupted = probe;
    corrupted.bytes[ProbePacket::kIpv6TcpOffset + 16] ^= 0x01;
    const packet::MacAddress own{0x02, 0, 0, 0, 0, 0x01};
    const auto ns = packet::buildNeighborSolicitation(own, from, to);
    Frame solicitation(ns.begin(), ns.end());

    char dir[] = "/tmp/tolvane-tshark-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/probe6.pcap";
    writePcap(path, {ethernet(probe), ethernet(reset), ethernet(corrupted), solicitation});
    const char* const fields[] = {"eth.type", "eth.dst", "ipv6.version", "ipv6.tclass", "ipv6.flow", "ipv6.plen",
                                  "ipv6.nxt", "ipv6.hlim", "ipv6.src", "ipv6.dst", "tcp.srcport", "tcp.dstport",
                                  "tcp.seq_raw", "tcp.ack_raw", "tcp.flags", "tcp.window_size_value",
                                  "tcp.checksum.status", "icmpv6.type", "icmpv6.checksum.status",
                                  "icmpv6.nd.ns.target_address", "icmpv6.opt.linkaddr"};
    const auto rows = decode(path, fields);
    std::remove(path.c_str());
    rmdir(dir);
    ASSERT_EQ(rows.size(), 4u) << "tshark decoded nothing (is it installed?)";

    char flow[16];
    std::snprintf(flow, sizeof flow, "0x%06x", probeFlowLabel());
    const std::string port = std::to_string(probe.tcp().sourcePort().get());
    const std::string seq = std::to_string(probe.tcp().sequence().get());
    const std::string seqPlus1 = std::to_string(probe.tcp().sequence().get() + 1u);
    const std::vector<std::string> expected[] = {
        {"0x86dd", "02:00:00:00:00:02", "6", "0x00000000", flow, "20", "6", "7", "2001:db8::10", "2001:db8:4::2", port,
         "443", seq, "0", "0x0002", "65535", "1", "", "", ""},  // the empty last field is not written
        {"0x86dd", "02:00:00:00:00:02", "6", "0x00000000", flow, "20", "6", "7", "2001:db8::10", "2001:db8:4::2", port,
         "443", seqPlus1, "1", "0x0004", "0", "1", "", "", ""},
        {"0x86dd", "33:33:ff:00:00:02", "6", "0x00000000", "0x000000", "32", "58", "255", "2001:db8::10", "ff02::1:ff00:2", "",
         "", "", "", "", "", "", "135", "1", "2001:db8:4::2", "02:00:00:00:00:01"},
    };
    EXPECT_EQ(rows[0], expected[0]) << "probe";
    EXPECT_EQ(rows[1], expected[1]) << "reset";
    ASSERT_GE(rows[2].size(), 17u);
    EXPECT_EQ(rows[2][16], "0") << "tshark did not flag a bad TCP checksum";
    EXPECT_EQ(rows[3], expected[2]) << "neighbour solicitation";
}
