// tolvane-cli watch end to end in the lab: rounds of port tests and traces of a
// list, each round one line of the history file, the metrics page read from
// the watcher while it runs (inside the client's namespace), and a stop by
// SIGTERM that marks the round it cut short.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "ProcessRun.h"
#include "servers/CTolvaneDoc.h"

namespace {

const std::string kLab = "cwa" + std::to_string(getpid());

// A command's standard output, run inside the lab's client.
std::string inClient(const std::string& command) {
    const std::string line = "ip netns exec " + kLab + "-c " + command;
    std::string out;
    if (std::FILE* p = ::popen(line.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

std::vector<QJsonObject> historyLines(const std::string& file, std::string* raw = nullptr) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    if (raw) *raw = all.str();
    std::vector<QJsonObject> lines;
    std::istringstream text(all.str());
    for (std::string line; std::getline(text, line);) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        lines.push_back(doc.object());
    }
    return lines;
}

class WatchLab : public testing::Test {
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

    std::string list(const std::vector<CTCPService>& rows) {
        const std::string file = home_.path().toStdString() + "/watch.srt";
        QString error;
        EXPECT_TRUE(CTolvaneDoc::SaveRows(QString::fromStdString(file), rows, &error)) << error.toStdString();
        return file;
    }

    cli_test::ProcessResult watch(std::vector<std::string> args, const std::function<int(const std::string&)>& onOutput) {
        const std::string home = home_.path().toStdString();
        std::vector<std::string> argv = {"ip", "netns", "exec", kLab + "-c", "env", "HOME=" + home,
                                         "XDG_CONFIG_HOME=" + home, TOLVANE_CLI_PATH, "watch"};
        argv.insert(argv.end(), args.begin(), args.end());
        return cli_test::runProcess(argv, 120000, onOutput);
    }

    std::string history() const { return home_.path().toStdString() + "/history.jsonl"; }

    QTemporaryDir home_;
    static inline bool labUp_ = false;
};

TEST_F(WatchLab, RoundsGoToTheHistoryAndTheMetricsPage) {
    const std::string file = list({
        {true, "server", "", "http", "80"},
        {true, "server", "", "", "81"},     // closed: refused
        {true, "server", "", "", "84"},     // admin-prohibited
        {true, "server", "", "", "85"},     // host unreachable
        {true, "nosuch", "", "http", "80"},
        {false, "neighbour", "", "http", "80"},  // unchecked: not watched
    });
    std::string page, refused;
    const auto r = watch({file, "--test", "--trace", "-n", "-q", "1", "-m", "6", "--parallel", "6", "--wait", "500", "--interval", "1", "--history",
                          history(), "--listen", "9100"},
                         [&](const std::string& out) {
                             if (!page.empty() || out.find("Round 3:") == std::string::npos) return 0;
                             page = inClient("curl -s http://127.0.0.1:9100/metrics");
                             refused = inClient("curl -s -o /dev/null -w %{http_code} -X POST http://127.0.0.1:9100/metrics") +
                                       inClient("curl -s -o /dev/null -w %{http_code} http://127.0.0.1:9100/");
                             return SIGTERM;
                         });
    EXPECT_EQ(r.exitStatus, 143) << r.err;
    EXPECT_EQ(refused, "405404");

    std::string raw;
    const std::vector<QJsonObject> rounds = historyLines(history(), &raw);
    ASSERT_GE(rounds.size(), 2u) << raw;
    for (std::size_t i = 0; i < 2; ++i) {
        const QJsonObject& round = rounds[i];
        EXPECT_EQ(round["schema"].toInt(), 1);
        EXPECT_EQ(round["kind"].toString(), "tolvane-watch-round");
        EXPECT_EQ(round["round"].toInt(), int(i + 1));
        EXPECT_EQ(round["list"].toString().toStdString(), file);
        EXPECT_FALSE(round["stopped"].toBool());
        EXPECT_TRUE(round["started"].toString().endsWith("Z"));
        const QJsonArray servers = round["servers"].toArray(), traces = round["traces"].toArray();
        ASSERT_EQ(servers.size(), 5) << raw;
        ASSERT_EQ(traces.size(), 5) << raw;
        EXPECT_EQ(servers[0].toObject()["status"].toString(), "Open");
        EXPECT_EQ(servers[1].toObject()["status"].toString(), "Closed");
        EXPECT_TRUE(traces[0].toObject()["reached"].toBool());
        EXPECT_EQ(traces[0].toObject()["hops"].toArray().size(), 4);
        EXPECT_FALSE(traces[4].toObject()["error"].toString().isEmpty());  // nosuch
    }

    for (const char* line : {
             "tolvane_target_up{target=\"server\",address=\"198.18.4.100\",port=\"80\"} 1\n",
             "tolvane_target_up{target=\"server\",address=\"198.18.4.100\",port=\"81\"} 0\n",
             "tolvane_target_verdict{target=\"server\",address=\"198.18.4.100\",port=\"81\",verdict=\"closed\"} 1\n",
             "tolvane_target_failures_total{target=\"server\",address=\"198.18.4.100\",port=\"81\",reason=\"refused\"} ",
             "port=\"84\",reason=\"admin_prohibited\"} ",
             "port=\"85\",reason=\"no_route\"} ",
             "target=\"nosuch\",address=\"\",port=\"80\",reason=\"host_not_found\"} ",
             "tolvane_hop_rtt_seconds{target=\"server\",port=\"80\",hop=\"4\",address=\"198.18.4.100\"} ",
             "tolvane_hop_loss_ratio{target=\"server\",port=\"80\",hop=\"1\",address=\"198.18.1.1\"} 0\n",
             "tolvane_path_changes_total{target=\"server\",address=\"198.18.4.100\",port=\"80\"} 0\n",
             "tolvane_watch_rounds_total 2\n",
         })
        EXPECT_NE(page.find(line), std::string::npos) << line << "\n" << page;
    EXPECT_EQ(page.find("neighbour"), std::string::npos);
#ifdef TOLVANE_PROMTOOL
    const std::string saved = home_.path().toStdString() + "/metrics.txt";
    std::ofstream(saved) << page;
    EXPECT_EQ(std::system((std::string(TOLVANE_PROMTOOL) + " check metrics < " + saved).c_str()), 0) << page;
#endif
}

TEST_F(WatchLab, SigtermCutsTheRoundShortAndMarksItStopped) {
    // Each round waits out the silent port's three probes; the signal comes
    // once round 2 is under way.
    const std::string file = list({{true, "server", "", "", "82"}, {true, "neighbour", "", "http", "80"}});
    const auto r = watch({file, "--wait", "1000", "--interval", "1", "--history", history()},
                         [](const std::string& out) { return out.find("Round 2:") != std::string::npos ? SIGTERM : 0; });
    EXPECT_EQ(r.exitStatus, 143) << r.err;
    std::string raw;
    const std::vector<QJsonObject> rounds = historyLines(history(), &raw);
    ASSERT_EQ(rounds.size(), 2u) << raw;
    EXPECT_FALSE(rounds[0]["stopped"].toBool());
    EXPECT_EQ(rounds[0]["servers"].toArray()[0].toObject()["status"].toString(), "Timeout");
    EXPECT_TRUE(rounds[1]["stopped"].toBool()) << raw;
    EXPECT_EQ(raw.back(), '\n');
}

}  // namespace
