// Traces of several targets end to end in the lab: trace with several targets
// and list --trace, run at once (fast ones together, paced per TTL, also at a
// router's ICMP limit); each target's hops are those of a serial
// `traceroute -T`, each comes out as one block in the order given, and a host
// that does not resolve is reported for itself while the others are traced.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "ProcessRun.h"
#include "servers/CTolvaneDoc.h"

namespace {

const std::string kLab = "ctr" + std::to_string(getpid());

// The hop addresses of `traceroute -T -n`, one per TTL ("*" when none answered).
std::vector<std::string> tracerouteHops(const std::string& output) {
    std::vector<std::string> hops;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        int ttl = 0;
        std::string address;
        if (words >> ttl >> address) hops.push_back(address);
    }
    return hops;
}

std::vector<std::string> hopAddresses(const QJsonObject& trace) {
    std::vector<std::string> hops;
    for (const auto& h : trace["hops"].toArray()) hops.push_back(h.toObject()["address"].toString().toStdString());
    return hops;
}

// Each text in turn, after the one before it.
void expectInOrder(const std::string& out, const std::vector<std::string>& texts) {
    std::size_t from = 0;
    for (const std::string& text : texts) {
        const std::size_t at = out.find(text, from);
        EXPECT_NE(at, std::string::npos) << "missing, in order: '" << text << "'\n" << out;
        if (at != std::string::npos) from = at + text.size();
    }
}

class CliTracesLab : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) return;
        labUp_ = cli_test::runProcess({TOLVANE_LAB_SCRIPT, "up", kLab}, 60000).exitStatus == 0;
    }
    static void TearDownTestSuite() {
        if (geteuid() == 0) cli_test::runProcess({TOLVANE_LAB_SCRIPT, "down", kLab}, 60000);
    }

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the lab needs root";
        ASSERT_TRUE(labUp_) << "lab/lab.sh up failed";
        ASSERT_TRUE(home_.isValid());
    }

    cli_test::ProcessResult cli(std::vector<std::string> args,
                                const std::function<int(const std::string&)>& onOutput = {},
                                const std::string& lab = kLab) {
        const std::string home = home_.path().toStdString();
        std::vector<std::string> argv = {"ip", "netns", "exec", lab + "-c", "env", "HOME=" + home,
                                         "XDG_CONFIG_HOME=" + home, TOLVANE_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return cli_test::runProcess(argv, 120000, onOutput);
    }

    // Every document is checked against docs/tolvane-cli.schema.json before it is read.
    QJsonObject json(const std::string& out) {
        const std::string path = home_.path().toStdString() + "/document.json";
        std::ofstream(path, std::ios::binary) << out;
        const auto check = cli_test::runProcess({"python3", TOLVANE_SCHEMA_CHECK, TOLVANE_JSON_SCHEMA, path}, 60000);
        EXPECT_EQ(check.exitStatus, 0) << "not as the schema says: " << check.out << check.err << "\n" << out;
        return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    }

    QTemporaryDir home_;
    static inline bool labUp_ = false;
};

TEST_F(CliTracesLab, ThreeTargetsAtOnceFindTheHopsOfASerialTraceroute) {
    // Three paths: through the router chain, through the tunnel, and on the client's own link.
    const std::vector<std::pair<std::string, std::string>> targets = {
        {"server", "198.18.4.100"}, {"vpn-server", "198.18.5.100"}, {"neighbour", "198.18.1.20"}};
    std::vector<std::vector<std::string>> expected;
    for (const auto& [name, address] : targets) {
        const auto peer = cli_test::runProcess(
            {TOLVANE_LAB_SCRIPT, "exec", kLab, "c", "traceroute", "-T", "-n", "-q", "1", "-w", "1", "-p", "80", address},
            60000);
        ASSERT_EQ(peer.exitStatus, 0) << peer.out << peer.err;
        expected.push_back(tracerouteHops(peer.out));
        ASSERT_EQ(expected.back().back(), address) << peer.out;
    }
    for (const char* pace : {"--probes=1", "--fast"}) {
        SCOPED_TRACE(pace);
        const auto r = cli({"trace", "server", "vpn-server", "neighbour", "--json", "-n", "--parallel", "3", pace});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        const QJsonObject doc = json(r.out);
        EXPECT_FALSE(doc["stopped"].toBool());
        const QJsonArray traces = doc["traces"].toArray();
        ASSERT_EQ(traces.size(), 3) << r.out;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const QJsonObject trace = traces[qsizetype(i)].toObject();
            EXPECT_EQ(trace["target"].toString().toStdString(), targets[i].first);
            EXPECT_TRUE(trace["reached"].toBool()) << r.out;
            EXPECT_EQ(hopAddresses(trace), expected[i]) << r.out;
        }
    }
    // Text: one block per target in the order given, a blank line between them.
    const auto text = cli({"trace", "server", "vpn-server", "neighbour", "-n", "-q", "1", "--parallel", "3"});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    expectInOrder(text.out, {"Tracing route to server [198.18.4.100]", " 4   198.18.4.100", "\n\n",
                             "Tracing route to vpn-server [198.18.5.100]", " 4   198.18.5.100", "\n\n",
                             "Tracing route to neighbour [198.18.1.20]", " 1   198.18.1.20"});
    // A service name after a bare host is its port; any other word a second target.
    const QJsonObject service = json(cli({"--json", "trace", "server", "http", "-n", "-q", "1"}).out);
    EXPECT_EQ(service["port"].toInt(), 80);
    EXPECT_TRUE(service["traces"].isUndefined());
    EXPECT_EQ(json(cli({"--json", "trace", "server", "neighbour", "-n", "-q", "1"}).out)["traces"].toArray().size(), 2);
    const auto rounds = cli({"trace", "server", "neighbour", "--cycles", "2"});
    EXPECT_EQ(rounds.exitStatus, 2);
    EXPECT_NE(rounds.err.find("--cycles takes one TARGET"), std::string::npos) << rounds.err;
}

// Fast traces of several targets go out together, each TTL paced: r2 at a small
// ICMP limit (1000 a second as Linux's default, burst 20 instead of 50, in a
// lab of its own made with it) still answers every probe. The kernel refills its credit only once it is spent and
// at most every 20 ms, by 20 at 1000 a second, each answer taking 0 to 2: ten
// answers within any 20 ms always pass, and the pacing lets at most eight
// probes of one TTL leave within any 20 ms. Unpaced, the 40 probes that reach
// r2 together here would spend its credit twice over.
TEST_F(CliTracesLab, FastTracesTogetherLoseNoHopAtARoutersIcmpLimit) {
    const std::string lab = "cti" + std::to_string(getpid());
    struct LabDown {
        std::string name;
        ~LabDown() { cli_test::runProcess({TOLVANE_LAB_SCRIPT, "down", name}, 60000); }
    } down{lab};
    ASSERT_EQ(cli_test::runProcess({"env", "LAB_ICMP_LIMITS=r2=1000/20", TOLVANE_LAB_SCRIPT, "up", lab}, 60000).exitStatus, 0);
    const std::vector<std::string> targets = {"198.18.4.100:80", "198.18.4.100:81", "198.18.3.3:80", "198.18.4.3:80"};
    std::vector<std::vector<std::string>> expected;
    for (const std::string& target : targets) {
        const std::string address = target.substr(0, target.find(':'));
        const auto peer = cli_test::runProcess({TOLVANE_LAB_SCRIPT, "exec", lab, "c", "traceroute", "-T", "-n", "-q",
                                                "1", "-w", "1", "-p", target.substr(target.find(':') + 1), address},
                                               60000);
        ASSERT_EQ(peer.exitStatus, 0) << peer.out << peer.err;
        expected.push_back(tracerouteHops(peer.out));
        ASSERT_EQ(expected.back().back(), address) << peer.out;
    }
    std::vector<std::string> args = {"--json", "trace", "-n", "--fast", "-q", "10"};
    args.insert(args.end(), targets.begin(), targets.end());
    const auto r = cli(args, {}, lab);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const QJsonArray traces = json(r.out)["traces"].toArray();
    ASSERT_EQ(traces.size(), qsizetype(targets.size())) << r.out;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i]);
        const QJsonObject trace = traces[qsizetype(i)].toObject();
        EXPECT_TRUE(trace["reached"].toBool());
        EXPECT_EQ(hopAddresses(trace), expected[i]);
        // Every probe of every router's hop answered (the destination's hop ends at its first answer).
        const QJsonArray hops = trace["hops"].toArray();
        for (qsizetype h = 0; h + 1 < hops.size(); ++h) {
            const QJsonArray probes = hops[h].toObject()["probes"].toArray();
            EXPECT_EQ(probes.size(), 10) << "hop " << h + 1;
            for (const auto& p : probes)
                EXPECT_EQ(p.toObject()["outcome"].toString().toStdString(), "reply") << "hop " << h + 1;
        }
    }
}

// Ctrl+C in the first of several traces (one at a time): it ends stopped, the
// later ones never begin and are left out, and the document stays whole.
TEST_F(CliTracesLab, CtrlCEndsTheTracesAndClosesTheDocument) {
    const auto r = cli({"--json", "trace", "server:82", "neighbour", "-n", "--parallel", "1"},
                       [](const std::string& out) { return out.find("\"hop\": 2,") != std::string::npos ? SIGINT : 0; });
    EXPECT_EQ(r.exitStatus, 130) << r.err;
    const QJsonObject doc = json(r.out);
    EXPECT_TRUE(doc["stopped"].toBool());
    const QJsonArray traces = doc["traces"].toArray();
    ASSERT_EQ(traces.size(), 1) << r.out;
    EXPECT_TRUE(traces[0].toObject()["stopped"].toBool());
    EXPECT_FALSE(traces[0].toObject()["reached"].toBool());
}

TEST_F(CliTracesLab, ListTraceReportsAnUnknownHostAndTracesTheOthers) {
    const std::string list = home_.path().toStdString() + "/lab.srt";
    const std::vector<CTCPService> rows = {
        {true, "server", "", "http", "80"},
        {true, "nosuch", "", "http", "80"},
        {false, "vpn-server", "", "http", "80"},  // unchecked: not traced
        {true, "neighbour", "", "http", "80"},
    };
    QString error;
    ASSERT_TRUE(CTolvaneDoc::SaveRows(QString::fromStdString(list), rows, &error)) << error.toStdString();

    const auto r = cli({"--json", "list", list, "--trace", "-n", "-q", "1", "--parallel", "3"});
    EXPECT_EQ(r.exitStatus, 4) << r.err;  // a host could not be resolved
    EXPECT_NE(r.err.find("Host not found: nosuch"), std::string::npos) << r.err;
    const QJsonObject doc = json(r.out);
    EXPECT_EQ(doc["file"].toString().toStdString(), list);
    const QJsonArray traces = doc["traces"].toArray();
    ASSERT_EQ(traces.size(), 3) << r.out;
    EXPECT_EQ(traces[0].toObject()["target"].toString(), "server");
    EXPECT_EQ(hopAddresses(traces[0].toObject()).back(), "198.18.4.100");
    EXPECT_EQ(traces[1].toObject(), (QJsonObject{{"target", "nosuch"}, {"error", "Host not found: nosuch"}}));
    EXPECT_EQ(traces[2].toObject()["target"].toString(), "neighbour");
    EXPECT_EQ(hopAddresses(traces[2].toObject()), std::vector<std::string>{"198.18.1.20"});

    const auto text = cli({"list", list, "--trace", "-n", "-q", "1"});
    EXPECT_EQ(text.exitStatus, 4) << text.err;
    expectInOrder(text.out, {"Tracing route to server", " 4   198.18.4.100", "\n\nHost not found: nosuch\n\n",
                             "Tracing route to neighbour", " 1   198.18.1.20"});
    EXPECT_EQ(text.out.find("vpn-server"), std::string::npos) << text.out;

    // CSV: one table, the target first on each line.
    const auto csv = cli({"list", list, "--trace", "-n", "-q", "1", "--csv"});
    EXPECT_EQ(csv.exitStatus, 4) << csv.err;
    expectInOrder(csv.out, {"target,hop,address,", "\r\nserver,1,198.18.1.1,", "\r\nserver,4,198.18.4.100,",
                            "\r\nneighbour,1,198.18.1.20,"});
    EXPECT_EQ(csv.out.find("nosuch"), std::string::npos) << csv.out;
}

}  // namespace
