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

#include "trace/ProbePacket.h"

namespace {

using Frame = std::vector<std::uint8_t>;

Frame ethernet(const ProbePacket& p) {
    const std::uint8_t header[14] = {0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01, 0x08, 0x00};
    Frame f(sizeof header + ProbePacket::kLength);
    std::copy(std::begin(header), std::end(header), f.begin());
    std::copy(p.bytes.begin(), p.bytes.end(), f.begin() + sizeof header);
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

std::vector<std::vector<std::string>> decode(const std::string& path) {
    std::string command = "tshark -r '" + path +
                          "' -o tcp.check_checksum:TRUE -o ip.check_checksum:TRUE -T fields -E separator=,";
    for (const char* f : kFields) command += std::string(" -e ") + f;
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
