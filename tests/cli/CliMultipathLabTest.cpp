// Flow-stable and multipath traces end to end in the multipath lab
// (lab/multipath.sh), one diamond per test program (MULTIPATH_WIDTH): a trace
// with --paris sends every SYN from one port (read off the client's link)
// and draws no link the diamond lacks; --multipath finds every branch over
// IPv4 and IPv6 and draws only the diamond's links; a bad --confidence is a
// usage error.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "ProcessRun.h"

namespace {

const std::string kLab = "cmp" + std::to_string(MULTIPATH_WIDTH) + "-" + std::to_string(getpid() % 100000);
const std::string kServer4 = "198.18.200.1", kServer6 = "2001:db8:200::1";

using Link = std::pair<std::string, std::string>;

// Reads the client's link (every frame: sent ones reach only such readers) until `count` TCP SYNs toward port 80 went out (or
// 20 s passed), printing each one's source port; touches `ready` once it reads.
const char* const kSynPorts = R"(
import socket, struct, sys, time, pathlib
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
s.bind(("e0", 0)); s.settimeout(0.2)
pathlib.Path(sys.argv[2]).touch()
left, end = int(sys.argv[1]), time.time() + 20
while left > 0 and time.time() < end:
    try: frame, meta = s.recvfrom(2048)
    except socket.timeout: continue
    if meta[2] == socket.PACKET_OUTGOING and frame[12:14] == b"\x08\x00" and frame[23] == 6:
        ihl = (frame[14] & 15) * 4; tcp = frame[14 + ihl:]
        if struct.unpack("!H", tcp[2:4])[0] == 80 and tcp[13] & 0x02:
            print(struct.unpack("!H", tcp[0:2])[0], flush=True); left -= 1
)";

class CliMultipathLab : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) return;
        labUp_ = cli_test::runProcess({TOLVANE_MULTIPATH_SCRIPT, "up", kLab, "w" + std::to_string(MULTIPATH_WIDTH)},
                                      60000)
                     .exitStatus == 0;
    }
    static void TearDownTestSuite() {
        if (geteuid() == 0) cli_test::runProcess({TOLVANE_MULTIPATH_SCRIPT, "down", kLab}, 60000);
    }

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the lab needs root";
        ASSERT_TRUE(labUp_) << "lab/multipath.sh up failed";
        ASSERT_TRUE(home_.isValid());
    }

    cli_test::ProcessResult cli(std::vector<std::string> args) {
        const std::string home = home_.path().toStdString();
        std::vector<std::string> argv = {"ip", "netns", "exec", kLab + "-c", "env", "HOME=" + home,
                                         "XDG_CONFIG_HOME=" + home, TOLVANE_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return cli_test::runProcess(argv, 120000);
    }

    QJsonObject json(const cli_test::ProcessResult& r) {
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    }

    // The diamond's links between reply addresses.
    static std::set<Link> links(bool six) {
        std::vector<std::string> argv{TOLVANE_MULTIPATH_SCRIPT, "links", kLab};
        if (six) argv.push_back("-6");
        std::istringstream in(cli_test::runProcess(argv, 10000).out);
        std::set<Link> out;
        for (std::string from, to; in >> from >> to;) out.insert({from, to});
        return out;
    }

    QTemporaryDir home_;
    static inline bool labUp_ = false;
};

// One suite name per diamond, so that the two programs' tests keep names of their own.
#if MULTIPATH_WIDTH == 2
using CliMultipathW2Lab = CliMultipathLab;
#define MULTIPATH_SUITE CliMultipathW2Lab
#else
using CliMultipathW4Lab = CliMultipathLab;
#define MULTIPATH_SUITE CliMultipathW4Lab
#endif

}  // namespace

#if MULTIPATH_WIDTH == 2
TEST_F(MULTIPATH_SUITE, ParisKeepsOnePortOnTheWireAndDrawsNoFalseLink) {
    // Two probes at each of TTL 1 to 3, one at the open port.
    const std::string ready = home_.path().toStdString() + "/reading";
    cli_test::ProcessResult wire;
    std::thread reader([&] {
        wire = cli_test::runProcess({"ip", "netns", "exec", kLab + "-c", "python3", "-c", kSynPorts, "7", ready}, 30000);
    });
    for (int i = 0; i < 200 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const QJsonObject doc = json(cli({"trace", "-n", "--paris", "--probes", "2", "--json", "--wait", "500", kServer4 + ":80"}));
    reader.join();
    std::istringstream ports(wire.out);
    std::set<std::string> seen;
    std::size_t syns = 0;
    for (std::string port; ports >> port; ++syns) seen.insert(port);
    EXPECT_EQ(syns, 7u) << wire.out << wire.err;
    EXPECT_EQ(seen.size(), 1u) << wire.out;

    ASSERT_TRUE(doc["reached"].toBool());
    std::vector<std::string> hops;
    for (const auto& h : doc["hops"].toArray()) hops.push_back(h.toObject()["address"].toString().toStdString());
    ASSERT_EQ(hops.size(), 4u);
    const std::set<Link> real = links(false);
    for (std::size_t i = 0; i + 1 < hops.size(); ++i)
        EXPECT_TRUE(real.count({hops[i], hops[i + 1]})) << hops[i] << " -> " << hops[i + 1];
}

TEST_F(MULTIPATH_SUITE, ABadConfidenceIsAUsageError) {
    for (const char* confidence : {"89", "100", "x"}) {
        const auto r = cli({"trace", "--multipath", "--confidence", confidence, kServer4 + ":80"});
        EXPECT_EQ(r.exitStatus, 2) << confidence << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}
#endif

// The stopping rule leaves a branch unseen at most 1 - confidence of the
// time: at 99 % a run may still miss one, so a second run is allowed; no run
// may ever draw a link the diamond lacks.
TEST_F(MULTIPATH_SUITE, MultipathFindsEveryBranchAndOnlyTheDiamondsLinks) {
    for (const bool six : {false, true}) {
        SCOPED_TRACE(six ? "IPv6" : "IPv4");
        const std::string target = six ? "[" + kServer6 + "]:80" : kServer4 + ":80";
        const std::set<Link> real = links(six);
        bool whole = false;
        for (int run = 0; run < 2 && !whole; ++run) {
            const QJsonObject doc =
                json(cli({"trace", "-n", "--multipath", "--confidence", "99", "--json", "--wait", "500", target}));
            const QJsonObject graph = doc["multipath"].toObject();
            EXPECT_EQ(graph["confidence"].toInt(), 99);
            const QJsonArray hops = graph["hops"].toArray();
            ASSERT_EQ(hops.size(), 4);
            const QJsonArray last = hops[3].toObject()["interfaces"].toArray();
            ASSERT_EQ(last.size(), 1);
            EXPECT_TRUE(last[0].toObject()["destination"].toBool());
            std::set<Link> drawn;
            for (const auto& l : graph["links"].toArray())
                drawn.insert({l.toObject()["from"].toString().toStdString(), l.toObject()["to"].toString().toStdString()});
            for (const Link& l : drawn) EXPECT_TRUE(real.count(l)) << "false link " << l.first << " -> " << l.second;
            whole = drawn == real && hops[1].toObject()["interfaces"].toArray().size() == MULTIPATH_WIDTH;
        }
        EXPECT_TRUE(whole) << "two runs missed a branch";
    }
}
