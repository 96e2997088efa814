// Loss and spread over rounds, end to end in the lab: a router that limits its
// ICMP answers is told apart from a lossy link, and the CSV and JSON the
// program writes read back with Python's own csv and json modules.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

#include "ProcessRun.h"

namespace {

// Every test runs in a process of its own (ctest), so each builds a fresh lab:
// no fault a test sets on a router outlives its test.
const std::string kLab = "cst" + std::to_string(getpid());

class CliStatisticsLab : public testing::Test {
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
        home_ = "/tmp/" + kLab + "-home";
        cli_test::runProcess({"mkdir", "-p", home_}, 5000);
    }
    void TearDown() override {
        if (!home_.empty()) cli_test::runProcess({"rm", "-rf", home_}, 5000);
    }

    // A command inside a node of the lab.
    cli_test::ProcessResult node(const std::string& name, std::vector<std::string> command) {
        std::vector<std::string> argv = {"ip", "netns", "exec", kLab + "-" + name};
        argv.insert(argv.end(), command.begin(), command.end());
        return cli_test::runProcess(argv, 30000);
    }

    cli_test::ProcessResult cli(std::vector<std::string> args, int timeoutMs = 240000,
                                const std::function<int(const std::string&)>& onOutput = {}) {
        std::vector<std::string> argv = {"ip", "netns", "exec", kLab + "-c", "env", "HOME=" + home_,
                                         "XDG_CONFIG_HOME=" + home_, TOLVANE_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return cli_test::runProcess(argv, timeoutMs, onOutput);
    }

    // Python reads the file and prints one line per row: the fields the script names.
    std::vector<std::vector<std::string>> python(const std::string& content, const std::string& script) {
        const std::string path = home_ + "/export";
        std::ofstream(path, std::ios::binary) << content;
        const auto r = cli_test::runProcess({"python3", "-c", script, path}, 30000);
        EXPECT_EQ(r.exitStatus, 0) << r.err << "\n" << content;
        std::vector<std::vector<std::string>> rows;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream words(line);
            for (std::string w; words >> w;) fields.push_back(w);
            rows.push_back(fields);
        }
        return rows;
    }

    std::string home_;
    static inline bool labUp_ = false;
};

// hop, sent, lost, loss_is_rate_limit per row of the trace's CSV.
const char* kTraceCsv = R"(
import csv, sys
with open(sys.argv[1], newline='') as f:
    for row in csv.DictReader(f):
        print(row['hop'], row['sent'], int(row['sent']) - int(row['answered']), row['loss_is_rate_limit'])
)";

// The same from the statistics of the trace's JSON, and whether it reached the server.
const char* kTraceJson = R"(
import json, sys
doc = json.load(open(sys.argv[1]))
for s in doc['statistics']:
    st = s['statistics']
    assert 0 <= st['loss_percent'] <= 100
    print(s['hop'], st['sent'], st['sent'] - st['answered'], 'true' if st['loss_is_rate_limit'] else 'false')
print('reached', doc['reached'], doc['rounds'])
)";

TEST_F(CliStatisticsLab, RouterLimitingItsAnswersIsMarkedAndTheDestinationLosesNothing) {
    // r2 drops every other time-exceeded message it sends, counted by nftables,
    // however fast the probes come: of its 30 answers exactly 15 are lost, while
    // it forwards every probe for the hops behind it.
    for (const std::vector<std::string>& nft :
         {std::vector<std::string>{"nft", "add", "table", "inet", "answers"},
          {"nft", "add", "chain", "inet", "answers", "out", "{ type filter hook output priority 0; }"},
          {"nft", "add", "rule", "inet", "answers", "out", "icmp", "type", "time-exceeded", "numgen", "inc", "mod",
           "2", "==", "0", "drop"}})
        ASSERT_EQ(node("r2", nft).exitStatus, 0) << nft.back();
    const auto r = cli({"trace", "server", "--cycles", "10", "--json"});
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const auto rows = python(r.out, kTraceJson);
    ASSERT_EQ(rows.size(), 5u) << r.out;
    const auto schema = cli_test::runProcess({"python3", TOLVANE_SCHEMA_CHECK, TOLVANE_JSON_SCHEMA, home_ + "/export"}, 30000);
    EXPECT_EQ(schema.exitStatus, 0) << schema.out << schema.err;
    // hop, sent, lost, marked: half of r2's answers gone stands far above
    // chance against the hops behind it, which lose nothing.
    const std::vector<std::vector<std::string>> expected = {
        {"1", "30", "0", "false"}, {"2", "30", "15", "true"}, {"3", "30", "0", "false"}};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << r.out;
    ASSERT_EQ(rows[3].size(), 4u);
    EXPECT_EQ(rows[3][0], "4");
    EXPECT_EQ(rows[3][2], "0") << "the destination lost probes\n" << r.out;
    EXPECT_EQ(rows[3][3], "false");
    EXPECT_EQ(rows[4], (std::vector<std::string>{"reached", "True", "10"}));
}

TEST_F(CliStatisticsLab, LossyLinkShowsLossFromThatHopOnwardAndIsNotMarked) {
    // r2 drops three of every ten packets it forwards, counted, both ways: r2
    // itself answers every probe, everything behind it loses some.
    ASSERT_EQ(node("r2", {"nft", "add", "table", "inet", "lossy"}).exitStatus, 0);
    ASSERT_EQ(node("r2", {"nft", "add", "chain", "inet", "lossy", "passing",
                          "{ type filter hook forward priority 0; }"})
                  .exitStatus,
              0);
    ASSERT_EQ(node("r2", {"nft", "add", "rule", "inet", "lossy", "passing", "numgen", "inc", "mod", "10", "<", "3",
                          "drop"})
                  .exitStatus,
              0);
    const auto r = cli({"trace", "server", "--cycles", "10", "--csv"});
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const auto rows = python(r.out, kTraceCsv);
    // A round whose three probes to the server were all lost goes on to TTL 5,
    // which reaches the server too: a fifth row with a few probes may follow.
    ASSERT_GE(rows.size(), 4u) << r.out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 4u);
        EXPECT_EQ(rows[i][3], "false") << "hop " << i + 1 << " marked\n" << r.out;
        if (i < 2) {
            EXPECT_EQ(rows[i][2], "0") << "hop " << i + 1 << "\n" << r.out;
        } else if (i < 4) {
            EXPECT_GT(std::stoi(rows[i][2]), 0) << "hop " << i + 1 << "\n" << r.out;
        }
    }
}

TEST_F(CliStatisticsLab, TestRoundsExportAndAWatchEndsOnCtrlC) {
    // Two rounds of two servers: the verdicts and the counts read back from CSV and JSON.
    const char* serversCsv = R"(
import csv, sys
with open(sys.argv[1], newline='') as f:
    for row in csv.DictReader(f):
        print(row['name'], row['port'], row['status'], row['sent'], row['answered'], row['loss_percent'])
)";
    const auto csv = cli({"test", "server", "server:81", "--count", "2", "--csv"});
    ASSERT_EQ(csv.exitStatus, 0) << csv.err;
    EXPECT_EQ(python(csv.out, serversCsv),
              (std::vector<std::vector<std::string>>{{"server", "80", "Open", "6", "6", "0"},
                                                     {"server", "81", "Closed", "6", "6", "0"}}))
        << csv.out;

    const char* serversJson = R"(
import json, sys
for s in json.load(open(sys.argv[1]))['servers']:
    st = s['statistics']
    ordered = st['best_us'] is None or st['best_us'] <= st['mean_us'] <= st['worst_us']
    print(s['port'], s['status'], st['sent'], st['loss_percent'], ordered, st['mean_us'] is None)
)";
    const auto json = cli({"test", "server", "server:82", "--count", "2", "--json"});
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    const auto servers = python(json.out, serversJson);
    ASSERT_EQ(servers.size(), 2u) << json.out;
    EXPECT_EQ(servers[0], (std::vector<std::string>{"80", "Open", "6", "0", "True", "False"}));
    // Nothing answered: every probe lost and no times at all (null, not 0).
    EXPECT_EQ(servers[1], (std::vector<std::string>{"82", "Timeout", "6", "100", "True", "True"}));

    // A watch writes one document per round until Ctrl+C, then a last one that says it stopped.
    const auto watch = cli({"trace", "server", "--watch", "--json"}, 120000, [](const std::string& out) {
        std::size_t documents = 0;
        for (std::size_t at = out.find("\"stopped\""); at != std::string::npos; at = out.find("\"stopped\"", at + 1))
            ++documents;
        return documents >= 2 ? SIGINT : 0;
    });
    ASSERT_FALSE(watch.timedOut);
    EXPECT_EQ(watch.exitStatus, 130) << watch.err;
    const char* jsonLines = R"(
import json, sys
text = open(sys.argv[1]).read()
decoder, at = json.JSONDecoder(), 0
while at < len(text):
    while at < len(text) and text[at].isspace(): at += 1
    if at == len(text): break
    doc, at = decoder.raw_decode(text, at)
    print(doc['rounds'], doc['stopped'], doc['statistics'][0]['statistics']['sent'])
)";
    const auto docs = python(watch.out, jsonLines);
    ASSERT_GE(docs.size(), 3u) << watch.out;
    EXPECT_EQ(docs[0], (std::vector<std::string>{"1", "False", "3"}));
    EXPECT_EQ(docs[1], (std::vector<std::string>{"2", "False", "6"}));
    EXPECT_EQ(docs.back()[1], "True");
}

}  // namespace
