// trace --rate-limits end to end in a lab of its own: r2 holds its ICMP output
// to 10 a second, burst 6 (nft's limit), and r3 drops a fifth of what it
// forwards, so the server's hop is the first behind lossy links. Each hop
// reads as what it is: r1 and r3 clean, r2 limited near its rate and burst,
// the server's hop the start of forwarding loss; a path without either reads
// clean. Fast traces of two targets behind r2 measure first, one target at a
// time, then go out paced by r2's budget: none of r2's answers is lost.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "ProcessRun.h"

namespace {

const std::string kLab = "cil" + std::to_string(getpid());

class CliIcmpLimitsLab : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) return;
        labUp_ = cli_test::runProcess({"env", "LAB_NFT_ICMP_LIMITS=r2=10/6", "LAB_FORWARD_LOSS=r3=20",
                                       TOLVANE_LAB_SCRIPT, "up", kLab},
                                      60000)
                     .exitStatus == 0;
    }
    static void TearDownTestSuite() {
        if (geteuid() == 0) cli_test::runProcess({TOLVANE_LAB_SCRIPT, "down", kLab}, 60000);
    }

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the lab needs root";
        ASSERT_TRUE(labUp_) << "lab/lab.sh up failed";
        ASSERT_TRUE(home_.isValid());
    }

    // The document of `trace --json -n -m 6 --rate-limits` with more options, checked against the schema.
    QJsonObject document(const std::vector<std::string>& options) {
        const std::string home = home_.path().toStdString();
        std::vector<std::string> command{"ip", "netns", "exec", kLab + "-c", "env", "HOME=" + home,
                                         "XDG_CONFIG_HOME=" + home, TOLVANE_CLI_PATH, "--json", "trace", "-n",
                                         "-m", "6", "--rate-limits"};
        command.insert(command.end(), options.begin(), options.end());
        const auto r = cli_test::runProcess(command, 120000);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        const std::string path = home + "/document.json";
        std::ofstream(path, std::ios::binary) << r.out;
        const auto check = cli_test::runProcess({"python3", TOLVANE_SCHEMA_CHECK, TOLVANE_JSON_SCHEMA, path}, 60000);
        EXPECT_EQ(check.exitStatus, 0) << "not as the schema says: " << check.out << check.err << "\n" << r.out;
        return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    }
    QJsonArray hops(const std::string& target) { return document({"-q", "1", target})["hops"].toArray(); }

    QTemporaryDir home_;
    static inline bool labUp_ = false;
};

std::string reading(const QJsonArray& hops, qsizetype i) {
    return hops[i].toObject()["loss_reading"].toString().toStdString();
}

TEST_F(CliIcmpLimitsLab, ALimitedRouterAndLossBehindItReadAtTheirHops) {
    // The trace's own probe to the server may be lost too: the trace then goes
    // on to further TTLs, which were never measured.
    const QJsonArray h = hops("server:80");
    ASSERT_GE(h.size(), 4) << QJsonDocument(h).toJson().toStdString();
    EXPECT_EQ(reading(h, 0), "clean");
    EXPECT_EQ(reading(h, 2), "clean");
    const QJsonObject r2 = h[1].toObject();
    ASSERT_TRUE(r2["icmp_limit"].isObject()) << reading(h, 1);
    EXPECT_NEAR(r2["icmp_limit"]["rate"].toDouble(), 10, 1);
    EXPECT_NEAR(r2["icmp_limit"]["burst"].toDouble(), 6, 0.6);
    EXPECT_TRUE(r2["forward_loss_percent"].isNull());
    // A fifth lost each way: about 36 % of the round trips.
    const QJsonObject server = h[3].toObject();
    EXPECT_TRUE(server["icmp_limit"].isNull());
    ASSERT_TRUE(server["forward_loss_percent"].isDouble()) << reading(h, 3);
    EXPECT_GT(server["forward_loss_percent"].toDouble(), 10);
    EXPECT_LT(server["forward_loss_percent"].toDouble(), 70);
    EXPECT_EQ(reading(h, 3).rfind("forwarding loss from here (", 0), 0u) << reading(h, 3);
}

TEST_F(CliIcmpLimitsLab, APathWithNeitherReadsClean) {
    const QJsonArray h = hops("neighbour:80");
    ASSERT_EQ(h.size(), 1);
    EXPECT_EQ(reading(h, 0), "clean");
    EXPECT_TRUE(h[0].toObject()["icmp_limit"].isNull());
    EXPECT_TRUE(h[0].toObject()["forward_loss_percent"].isNull());
}

// Ten probes of r2's TTL (two targets, five each) at the usual 200 a second
// would overrun its burst of 6; paced by the budget measured, all come back.
TEST_F(CliIcmpLimitsLab, FastTracesTogetherArePacedByTheBudgetMeasured) {
    const QJsonArray traces = document({"-q", "5", "--fast", "server:80", "server:81"})["traces"].toArray();
    ASSERT_EQ(traces.size(), 2);
    for (const QJsonValue& trace : traces) {
        const QJsonArray h = trace.toObject()["hops"].toArray();
        ASSERT_GE(h.size(), 3) << QJsonDocument(trace.toObject()).toJson().toStdString();
        const QJsonObject r2 = h[1].toObject();
        EXPECT_EQ(r2["address"].toString(), "198.18.2.2");
        const QJsonArray probes = r2["probes"].toArray();
        ASSERT_EQ(probes.size(), 5);
        for (const QJsonValue& p : probes)
            EXPECT_EQ(p["outcome"].toString(), "reply") << QJsonDocument(r2).toJson().toStdString();
        // Each target's rows carry the budget, the second's taken from the first's measuring.
        ASSERT_TRUE(r2["icmp_limit"].isObject()) << reading(h, 1);
        EXPECT_NEAR(r2["icmp_limit"]["rate"].toDouble(), 10, 1);
        EXPECT_EQ(reading(h, 0), "clean");
    }
}

}  // namespace
