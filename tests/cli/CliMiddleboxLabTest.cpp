// tolvane-cli trace --middleboxes in the lab, with middleboxes made by nftables
// in the routers: an MSS clamp at r1 and a DSCP re-mark at r2 for port 80, a
// forged reset at r3 for port 86. Port 81 (the server's own reset) crosses the
// same routers untouched: the clean path.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <unistd.h>

#include "ProcessRun.h"

namespace {

const std::string kLab = "mbx" + std::to_string(getpid());

// One table per router, removed with the lab's namespaces.
const char* const kRules[][2] = {
    {"r1", "table inet mbox { chain c { type filter hook forward priority mangle; policy accept; "
           "tcp dport 80 tcp flags syn tcp option maxseg size set 1200; }; }"},
    {"r2", "table inet mbox { chain c { type filter hook forward priority mangle; policy accept; "
           "tcp dport 80 ip dscp set cs1; tcp dport 80 ip6 dscp set cs1; }; }"},
    {"r3", "table inet mbox { chain c { type filter hook forward priority filter; policy accept; "
           "tcp dport 86 reject with tcp reset; }; }"},
};

class CliMiddleboxLab : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) return;
        labUp_ = cli_test::runProcess({TOLVANE_LAB_SCRIPT, "up", kLab}, 60000).exitStatus == 0;
        for (const auto& [node, rules] : kRules)
            labUp_ = labUp_ &&
                     cli_test::runProcess({"ip", "netns", "exec", kLab + "-" + node, "nft", rules}, 60000).exitStatus == 0;
    }
    static void TearDownTestSuite() {
        if (geteuid() == 0) cli_test::runProcess({TOLVANE_LAB_SCRIPT, "down", kLab}, 60000);
    }
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the lab needs root";
        ASSERT_TRUE(labUp_) << "lab/lab.sh up or the routers' nft rules failed";
    }

    cli_test::ProcessResult cli(std::vector<std::string> args) {
        const std::string home = home_.path().toStdString();
        std::vector<std::string> argv = {"ip", "netns", "exec", kLab + "-c", "env", "HOME=" + home,
                                         "XDG_CONFIG_HOME=" + home, TOLVANE_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return cli_test::runProcess(argv, 60000);
    }
    // The hops of a --json trace, by hop number.
    QJsonArray hops(std::vector<std::string> args) {
        const auto run = cli(std::move(args));
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        return QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object().value("hops").toArray();
    }

    QTemporaryDir home_;
    static inline bool labUp_ = false;
};

QStringList changesOf(const QJsonValue& hop) {
    QStringList out;
    for (const QJsonValue& c : hop.toObject().value("changes").toArray()) out << c.toString();
    return out;
}

}  // namespace

// The clamp shows first in r2's quote (hop 2), the re-mark in r3's (hop 3),
// each blamed once, over IPv4 and IPv6; the server's own SYN/ACK is the server's.
TEST_F(CliMiddleboxLab, KindsArePlacedAtTheirHop) {
    const struct {
        const char* host;
        QString mss;
        const char* pace;  // the paced walk and the fast one carry the marks alike
    } families[] = {{"198.18.4.100", QString::fromUtf8("MSS 1460\u21921200"), "-N1"},
                    {"2001:db8:4::100", QString::fromUtf8("MSS 1440\u21921200"), "--fast"}};
    for (const auto& f : families) {
        SCOPED_TRACE(f.host);
        const QJsonArray h = hops({"--json", "trace", "-n", "-q", "1", f.pace, "--middleboxes", f.host, "80"});
        ASSERT_EQ(h.size(), 4);
        EXPECT_EQ(changesOf(h[0]), QStringList());
        EXPECT_EQ(changesOf(h[1]), QStringList{f.mss});
        EXPECT_EQ(changesOf(h[2]), QStringList{QString::fromUtf8("DSCP 0\u2192cs1")});
        EXPECT_EQ(changesOf(h[3]), QStringList());
        EXPECT_EQ(h[3].toObject().value("answered_by").toString(), "the server");
    }
    // The text says it under the hop.
    const auto text = cli({"trace", "-n", "-q", "1", "--fast", "--middleboxes", "198.18.4.100", "80"});
    EXPECT_NE(text.out.find("\n     changed: MSS 1460\u21921200\n 3 "), std::string::npos) << text.out;
}

// A reset from r3 in the server's place is said as such; the server's own
// reset on the same path is the server's, and nothing is said changed.
TEST_F(CliMiddleboxLab, AForgedResetIsSaidAndTheCleanPathSaysNothing) {
    QJsonArray h = hops({"--json", "trace", "-n", "-q", "1", "--fast", "--middleboxes", "198.18.4.100", "86"});
    ASSERT_EQ(h.size(), 4);
    EXPECT_EQ(h[3].toObject().value("answered_by").toString(), "reset from a device about 1 hop before the server");
    const auto text = cli({"trace", "-n", "-q", "1", "--fast", "--middleboxes", "198.18.4.100", "86"});
    EXPECT_NE(text.out.find("answered by: reset from a device about 1 hop before the server"), std::string::npos)
        << text.out;

    for (const char* host : {"198.18.4.100", "2001:db8:4::100"}) {
        SCOPED_TRACE(host);
        h = hops({"--json", "trace", "-n", "-q", "1", "--fast", "--middleboxes", host, "81"});
        ASSERT_EQ(h.size(), 4);
        for (const QJsonValue& hop : h) EXPECT_EQ(changesOf(hop), QStringList());
        EXPECT_EQ(h[3].toObject().value("answered_by").toString(), "the server");
    }
    // Without --middleboxes the text and the document are as they always were.
    const auto plain = cli({"trace", "-n", "-q", "1", "--fast", "198.18.4.100", "80"});
    EXPECT_EQ(plain.out.find("changed:"), std::string::npos) << plain.out;
    h = hops({"--json", "trace", "-n", "-q", "1", "--fast", "198.18.4.100", "80"});
    for (const QJsonValue& hop : h) EXPECT_FALSE(hop.toObject().contains("changes"));
}
