// tolvane-cli end to end in the lab: the real program, run inside the lab's
// client namespace, against the server's open, closed, dropped and rejected
// ports and the router chain; its text, its JSON and its exit status.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ProcessRun.h"

namespace {

// One lab per test process, so runs of this program never tear down each other's lab.
const std::string kLab = "cli" + std::to_string(getpid());
const std::string kClient = kLab + "-c";

// The first child of pid whose command name is name; 0 when there is none.
int childNamed(int pid, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "PID (COMM) STATE PPID ..."; COMM may hold blanks, so read around the last ')'.
        const std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == pid && line.substr(open + 1, close - open - 1) == name) return std::stoi(line.substr(0, open));
    }
    return 0;
}

class CliLab : public testing::Test {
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

    // The program in the client namespace, with a settings store of its own.
    cli_test::ProcessResult cli(std::vector<std::string> args, int timeoutMs = 60000,
                                const std::function<int(const std::string&)>& onOutput = {}) {
        const std::string home = home_.path().toStdString();
        std::vector<std::string> argv = {"ip", "netns", "exec", kClient, "env", "HOME=" + home,
                                         "XDG_CONFIG_HOME=" + home, program_};
        argv.insert(argv.end(), args.begin(), args.end());
        return cli_test::runProcess(argv, timeoutMs, onOutput);
    }

    void storeSettings(const std::string& lines) {
        const std::string dir = home_.path().toStdString() + "/Marrowby";
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/Tolvane.conf") << "[TraceSettings]\n" << lines;
    }

    std::string file(const char* name) const { return home_.path().toStdString() + "/" + name; }

    // Every document is checked against docs/tolvane-cli.schema.json before it is read.
    QJsonObject json(const std::string& out) {
        const std::string path = file("document.json");
        std::ofstream(path, std::ios::binary) << out;
        const auto check = cli_test::runProcess({"python3", TOLVANE_SCHEMA_CHECK, TOLVANE_JSON_SCHEMA, path}, 60000);
        EXPECT_EQ(check.exitStatus, 0) << "not as the schema says: " << check.out << check.err << "\n" << out;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << out;
        return doc.object();
    }

    QTemporaryDir home_;
    std::string program_ = TOLVANE_CLI_PATH;
    static inline bool labUp_ = false;
};

struct TextCase {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
    std::vector<std::string> out;  // lines expected on standard output, in order
    std::string err;               // expected within standard error
};
// Names the case in test listings.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class CliLabText : public CliLab, public testing::WithParamInterface<TextCase> {};

TEST_P(CliLabText, PrintsTheCellsAndExits) {
    const TextCase& c = GetParam();
    const cli_test::ProcessResult r = cli(c.args);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.out << r.err;
    std::size_t from = 0;
    for (const std::string& line : c.out) {
        const std::size_t at = r.out.find(line, from);
        EXPECT_NE(at, std::string::npos) << "missing, in order: '" << line << "'\n" << r.out;
        if (at != std::string::npos) from = at + line.size();
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliLabText,
    testing::Values(
        TextCase{"OpenClosedDroppedRejected",
                 {"test", "server", "server:81", "server:82", "198.18.4.100:83"},
                 0,
                 {"[x] server                   198.18.4.100    http              80  Open",
                  "[x] server                   198.18.4.100                      81  Closed",
                  "[x] server                   198.18.4.100    xfer              82  Timeout                       *",
                  "[x] 198.18.4.100             198.18.4.100    mit-ml-dev        83  Error",
                  "(198.18.4.100: destination unreachable, port unreachable)"},
                 ""},
        TextCase{"ServiceNameTarget", {"test", "server:http"}, 0, {"198.18.4.100    http              80  Open"}, ""},
        TextCase{"UnknownHostAmongOthers",
                 {"test", "nosuch", "server:81"},
                 4,
                 {"[x] nosuch", "81  Closed"},
                 "tolvane-cli: Host not found: nosuch\n"},
        TextCase{"TraceToAnOpenPort",
                 {"trace", "server"},
                 0,
                 {"Tracing route to server [198.18.4.100] on port 80 [http]", " 1   198.18.1.1      r1",
                  " 2   198.18.2.2      r2", " 3   198.18.3.3      r3", " 4   198.18.4.100    Destination reached, port open."},
                 ""},
        TextCase{"TraceToAClosedPort",
                 {"trace", "server:81", "--probes", "1"},
                 0,
                 {"Tracing route to server [198.18.4.100] on port 81\n",
                  " 4   198.18.4.100    Destination reached, port closed."},
                 ""},
        TextCase{"TraceEndsAtTheMaximumHops",
                 {"trace", "server:82", "--max-hops=5", "--probes", "1"},
                 0,
                 {" 3   198.18.3.3      r3", " 4                   Request timed out.", "100%",
                  " 5                   Request timed out.", "Destination not reached within 5 hops."},
                 ""},
        TextCase{"TraceToARejectedPort",
                 {"trace", "server:83", "--probes", "1"},
                 0,
                 {" 3   198.18.3.3", " 4   198.18.4.100    198.18.4.100: destination unreachable, port unreachable", "*"},
                 ""},
        TextCase{"OptionsBeforeTheCommandAndTheOperand",
                 {"--json", "trace", "--probes", "1", "server:81"},
                 0,
                 {"\"probes_per_hop\": 1", "Destination reached, port closed."},
                 ""},
        TextCase{"TraceUnknownHost", {"trace", "nosuch"}, 4, {}, "tolvane-cli: Host not found: nosuch\n"},
        TextCase{"TraceOptionOutOfRange", {"trace", "server", "--max-hops", "256"}, 2, {},
                 "--max-hops: Enter an integer between 1 and 255."},
        TextCase{"TraceOptionNotANumber", {"trace", "server", "--reference", "fast"}, 2, {},
                 "--reference: Enter an integer."},
        TextCase{"ProbesOutOfRange", {"trace", "server", "--probes", "0"}, 2, {},
                 "--probes: Enter an integer between 1 and 10."},
        TextCase{"UnknownService", {"test", "server:nosuchservice"}, 2, {},
                 "\"nosuchservice\" is neither a port number nor a known service name."},
        TextCase{"PortBeyondRange", {"test", "server:65536"}, 2, {}, "\"65536\" is beyond the last port, 65535."},
        TextCase{"PortZeroIsNoPort", {"test", "server:0"}, 2, {}, "Port 0 is not a port a server can listen on."},
        TextCase{"ServiceNamesInAnyCase", {"test", "server:HTTP"}, 0, {"198.18.4.100    http              80  Open"}, ""},
        // The client's own link broadcast: refused before anything runs, and no capture is blamed.
        TextCase{"BroadcastHasNoRoute",
                 {"test", "198.18.1.255"},
                 2,
                 {"198.18.1.255", "Error",
                  "(the destination 198.18.1.255 is the broadcast address of the local subnet 198.18.1.0/24)"},
                 ""},
        // IPv6 targets: in brackets with a port, a literal alone, a name with only IPv6
        // addresses, and -6 for a name with both.
        TextCase{"Ipv6OpenClosedRejected",
                 {"test", "[2001:db8:4::100]:80", "2001:db8:4::100", "[2001:db8:4::100]:81", "server6:83", "-6",
                  "server:85"},
                 0,
                 {"[x] 2001:db8:4::100          2001:db8:4::100                         http              80  Open",
                  "[x] 2001:db8:4::100          2001:db8:4::100                         http              80  Open",
                  "[x] 2001:db8:4::100          2001:db8:4::100                                           81  Closed",
                  "[x] server6                  2001:db8:4::100                         mit-ml-dev        83  Error",
                  "(2001:db8:4::100: destination unreachable, port unreachable)",
                  "[x] server                   2001:db8:4::100                         mit-ml-dev        85  Error",
                  "(2001:db8:4::100: destination unreachable, address unreachable)"},
                 ""},
        TextCase{"Ipv6Trace",
                 {"trace", "server6"},
                 0,
                 {"Tracing route to server6 [2001:db8:4::100] on port 80 [http]",
                  " 1   2001:db8:1::1                           r1", " 2   2001:db8:2::2                           r2",
                  " 3   2001:db8:3::3                           r3",
                  " 4   2001:db8:4::100                         Destination reached, port open."},
                 ""},
        TextCase{"OnlyIpv4OfAnIpv6OnlyName", {"test", "-4", "server6"}, 4, {}, "Host not found: server6"},
        TextCase{"BothFamilyFlags", {"test", "-4", "-6", "server"}, 2, {}, "excludes"},
        TextCase{"Ipv6WithoutARoute", {"test", "[2001:db9::1]:80"}, 0, {"Error", "(No route to 2001:db9::1"}, ""},
        TextCase{"UnknownCommand", {"ping", "server"}, 2, {}, "unknown command 'ping'"},
        TextCase{"OptionOfAnotherCommand", {"test", "server", "--run"}, 2, {}, "unknown option '--run' for 'test'"},
        TextCase{"MissingList", {"list", "/nonexistent/none.srt"}, 2, {}, "/nonexistent/none.srt"},
        // Names are shown with their control bytes escaped, on both streams.
        TextCase{"ControlByteInAName", {"test", "srv\x01.lab"}, 4, {"[x] srv\\x01.lab"},
                 "tolvane-cli: Host not found: srv\\x01.lab\n"},
        // A chosen device that does not reach the target refuses it: nothing is sent.
        TextCase{"DeviceThatDoesNotReach",
                 {"test", "server:80", "--interface", "lo"},
                 2,
                 {"80  Error  (the device lo does not reach 198.18.4.100: a loopback device reaches only this "
                  "machine's own addresses)"},
                 "tolvane-cli: server: the device lo does not reach 198.18.4.100"},
        TextCase{"DeviceOfAnotherRoute", {"trace", "server", "--interface", "d0"}, 2, {},
                 "tolvane-cli: server: the device d0 does not reach 198.18.4.100: its route leaves by c0\n"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST_F(CliLab, TestJsonCarriesCellsAndProbes) {
    const auto r = cli({"test", "server", "server:82", "server:83", "--json"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const QJsonArray servers = json(r.out)["servers"].toArray();
    ASSERT_EQ(servers.size(), 3);
    struct Expect {
        const char* status;
        const char* rtt;
        bool timed;  // rtt_ms is a number
        int port;
        const char* outcome;
        int probes;
    };
    // An answered probe's time is whole milliseconds, below the probe's 1000 ms wait
    // (on a loaded machine a veth link can take a millisecond or more).
    const Expect expect[] = {{"Open", nullptr, true, 80, "open", 3},
                             {"Timeout", "*", false, 82, "timeout", 3},
                             {"Error", "", false, 83, "message", 1}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject s = servers[i].toObject();
        EXPECT_TRUE(s["checked"].toBool());
        EXPECT_EQ(s["name"].toString(), "server");
        EXPECT_EQ(s["address"].toString(), "198.18.4.100");
        EXPECT_EQ(s["status"].toString().toStdString(), expect[i].status);
        if (expect[i].rtt) {
            EXPECT_EQ(s["rtt_text"].toString().toStdString(), expect[i].rtt);
        } else {
            bool number = false;
            const int ms = s["rtt_text"].toString().toInt(&number);
            EXPECT_TRUE(number && ms >= 0 && ms < 1000) << s["rtt_text"].toString().toStdString();
            EXPECT_EQ(s["rtt_ms"].toInt(-1), ms);  // the number beside its cell
        }
        EXPECT_EQ(s["rtt_ms"].isDouble(), expect[i].timed) << i;
        EXPECT_EQ(s["port"].toInt(), expect[i].port);
        EXPECT_EQ(s["port_text"].toString().toStdString(), std::to_string(expect[i].port));
        const QJsonArray probes = s["probes"].toArray();
        ASSERT_EQ(probes.size(), expect[i].probes) << i;
        EXPECT_EQ(probes[0].toObject()["outcome"].toString().toStdString(), expect[i].outcome);
    }
    bool percent = false;
    const QJsonObject open = servers[0].toObject();
    EXPECT_GE(open["performance_text"].toString().toInt(&percent), 0);
    EXPECT_TRUE(percent) << "a whole percentage";
    EXPECT_EQ(open["performance"].toInt(-1), open["performance_text"].toString().toInt());
    EXPECT_EQ(servers[0].toObject()["probes"].toArray()[0].toObject()["address"].toString(), "198.18.4.100");
    EXPECT_TRUE(servers[1].toObject()["probes"].toArray()[0].toObject()["rtt_ms"].isNull());
    // The kernel's time stamp of the answer precedes our own reading of the clock.
    for (const QJsonValue p : servers[0].toObject()["probes"].toArray()) {
        const QJsonObject probe = p.toObject();
        ASSERT_TRUE(probe["rtt_us"].isDouble()) << "an answered probe carries its time in microseconds";
        EXPECT_GE(probe["rtt_us"].toInteger(), 0);
        EXPECT_LE(probe["rtt_us"].toInteger(), (probe["rtt_ms"].toInteger() + 1) * 1000);
    }
    EXPECT_TRUE(servers[1].toObject()["probes"].toArray()[0].toObject()["rtt_us"].isNull());
    EXPECT_EQ(servers[2].toObject()["probes"].toArray()[0].toObject()["text"].toString(), "NO ROUTE");
}

TEST_F(CliLab, TraceJsonFollowsTheRouterChain) {
    const auto r = cli({"trace", "server", "--json", "--probes", "2"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const QJsonObject doc = json(r.out);
    EXPECT_EQ(doc["target"].toString(), "server");
    EXPECT_EQ(doc["address"].toString(), "198.18.4.100");
    EXPECT_EQ(doc["port"].toInt(), 80);
    EXPECT_EQ(doc["service"].toString(), "http");
    EXPECT_EQ(doc["schema"].toInt(), 1);
    EXPECT_EQ(doc["probes_per_hop"].toInt(), 2);
    EXPECT_EQ(doc["max_hops"].toInt(), 30);
    EXPECT_EQ(doc["reference_ms"].toInt(), 250);
    EXPECT_TRUE(doc["reached"].toBool());
    EXPECT_FALSE(doc["stopped"].toBool());
    const QJsonArray hops = doc["hops"].toArray();
    ASSERT_EQ(hops.size(), 4);
    const char* routers[][2] = {{"198.18.1.1", "r1"}, {"198.18.2.2", "r2"}, {"198.18.3.3", "r3"}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject h = hops[i].toObject();
        EXPECT_EQ(h["hop"].toInt(), i + 1);
        EXPECT_EQ(h["hop_text"].toString().toInt(), i + 1);
        EXPECT_EQ(h["address"].toString().toStdString(), routers[i][0]);
        EXPECT_EQ(h["server"].toString().toStdString(), routers[i][1]);
        EXPECT_FALSE(h["rtt_text"].toString().isEmpty());
        EXPECT_EQ(h["rtt_ms"].toInt(-1), h["rtt_text"].toString().trimmed().toInt());
        EXPECT_EQ(h["performance"].toInt(-1), h["performance_text"].toString().toInt());
        const QJsonArray probes = h["probes"].toArray();
        ASSERT_EQ(probes.size(), 2);
        EXPECT_EQ(probes[1].toObject()["outcome"].toString(), "reply");
    }
    const QJsonObject last = hops[3].toObject();
    EXPECT_EQ(last["server"].toString(), "Destination reached, port open.");
    // The destination's row is measured like any hop.
    EXPECT_EQ(last["address"].toString(), "198.18.4.100");
    EXPECT_TRUE(last["rtt_ms"].isDouble()) << r.out;
    EXPECT_FALSE(last["rtt_text"].toString().isEmpty());
    EXPECT_FALSE(last["performance_text"].toString().isEmpty());
    ASSERT_EQ(last["probes"].toArray().size(), 1);
    EXPECT_EQ(last["probes"].toArray()[0].toObject()["outcome"].toString(), "open");
}

TEST_F(CliLab, Ipv6TraceJsonNamesEveryHop) {
    const auto r = cli({"trace", "[2001:db8:4::100]:81", "--json", "--probes", "1"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const QJsonObject doc = json(r.out);
    EXPECT_EQ(doc["address"].toString(), "2001:db8:4::100");
    EXPECT_EQ(doc["port"].toInt(), 81);
    const QJsonArray hops = doc["hops"].toArray();
    ASSERT_EQ(hops.size(), 4);
    const char* routers[] = {"2001:db8:1::1", "2001:db8:2::2", "2001:db8:3::3", "2001:db8:4::100"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(hops[i].toObject()["address"].toString().toStdString(), routers[i]);
    EXPECT_EQ(hops[3].toObject()["server"].toString(), "Destination reached, port closed.");
}

TEST_F(CliLab, StoredSettingsAreTheDefaults) {
    // Stored values are used as they stand: a reference time of 0 gives no rating.
    storeSettings("MaxHops=2\nPingsPerHop=1\nSlowResponseTime=0\n");
    const auto trace = cli({"trace", "server", "--json"});
    ASSERT_EQ(trace.exitStatus, 0) << trace.err;
    const QJsonArray hops = json(trace.out)["hops"].toArray();
    ASSERT_EQ(hops.size(), 2);
    EXPECT_EQ(hops[0].toObject()["probes"].toArray().size(), 1);
    EXPECT_EQ(hops[0].toObject()["performance_text"].toString(), "");
    EXPECT_TRUE(hops[0].toObject()["performance"].isNull());
    EXPECT_FALSE(json(trace.out)["reached"].toBool());

    const auto test = cli({"test", "server", "--json"});
    const QJsonObject server = json(test.out)["servers"].toArray()[0].toObject();
    EXPECT_EQ(server["status"].toString(), "Open");
    EXPECT_EQ(server["performance_text"].toString(), "");
    EXPECT_TRUE(server["performance"].isNull());
}

TEST_F(CliLab, AddThenListRoundTripsThroughTheFile) {
    const std::string list = file("lab.srt");
    for (const std::vector<std::string>& add :
         {std::vector<std::string>{"add", list, "server"}, {"add", list, "server:81"}, {"add", list, "r2:https"},
          {"add", list, "server:82", "--unchecked"}})
        ASSERT_EQ(cli(add).exitStatus, 0);
    // The document add prints names the file and the row it appended.
    const QJsonObject added = json(cli({"add", file("other.srt"), "server:https", "--json"}).out);
    EXPECT_EQ(added["file"].toString().toStdString(), file("other.srt"));
    EXPECT_EQ(added["servers"].toArray()[0].toObject()["port"].toInt(), 443);

    const auto unresolved = cli({"add", list, "nosuch"});
    EXPECT_EQ(unresolved.exitStatus, 4);
    EXPECT_NE(unresolved.err.find("Host not found: nosuch (nothing added)"), std::string::npos) << unresolved.err;

    const auto listed = cli({"list", list, "--json"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    const QJsonArray servers = json(listed.out)["servers"].toArray();
    ASSERT_EQ(servers.size(), 4);  // the unresolved one was not added
    const char* rows[][5] = {{"1", "server", "198.18.4.100", "http", "80"},
                             {"1", "server", "198.18.4.100", "", "81"},
                             {"1", "r2", "198.18.2.2", "https", "443"},
                             {"0", "server", "198.18.4.100", "xfer", "82"}};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject s = servers[i].toObject();
        EXPECT_EQ(s["checked"].toBool(), rows[i][0][0] == '1') << i;
        EXPECT_EQ(s["name"].toString().toStdString(), rows[i][1]);
        EXPECT_EQ(s["address"].toString().toStdString(), rows[i][2]);
        EXPECT_EQ(s["service"].toString().toStdString(), rows[i][3]);
        EXPECT_EQ(s["port_text"].toString().toStdString(), rows[i][4]);
        EXPECT_EQ(s["port"].toInt(), std::stoi(rows[i][4]));
        EXPECT_FALSE(s.contains("status"));
    }

    // --run tests the checked rows in list order and lists the unchecked one untested.
    const auto run = cli({"list", list, "--run", "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const QJsonArray results = json(run.out)["servers"].toArray();
    ASSERT_EQ(results.size(), 4);
    EXPECT_EQ(results[0].toObject()["status"].toString(), "Open");
    EXPECT_EQ(results[1].toObject()["status"].toString(), "Closed");
    EXPECT_EQ(results[2].toObject()["status"].toString(), "Closed");  // r2 listens on nothing
    EXPECT_EQ(results[3].toObject()["status"].toString(), "");
    EXPECT_TRUE(results[3].toObject()["probes"].toArray().isEmpty());
}

TEST_F(CliLab, InvalidListFilesAreRefusedAndKept) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"truncated.srt", std::string("\x02\x00\x00\x00\x01", 5)},
        {"huge-length.srt", std::string("\x01\x00\x00\x00\x01\xff\xff\xff\xff\xff\xff\x7f", 12)},
        {"empty.srt", ""},
        // Text files: a first word read as a small count, or as a negative one.
        {"notes.txt", "ab\xc3\xa9 notes about the servers\n"},
        {"zero.txt", std::string("\0\0\0\0 and more", 13)},
    };
    for (const Case& c : cases) {
        const std::string path = file(c.name);
        std::ofstream(path, std::ios::binary) << c.bytes;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"list", path}, {"list", path, "--run"}, {"add", path, "server"}}) {
            const auto r = cli(args);
            EXPECT_EQ(r.exitStatus, 2) << c.name << " " << args[0];
            EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("is not a Tolvane server list"), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
        std::ifstream in(path, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(after, c.bytes) << c.name << " was changed";
    }
}

TEST_F(CliLab, CtrlCStopsAndClosesTheDocument) {
    // The dropped port keeps the trace walking through silent hops until stopped.
    const auto interruptAfterFirstHop = [](const std::string& marker) {
        return [marker](const std::string& out) { return out.find(marker) != std::string::npos ? SIGINT : 0; };
    };
    const auto j = cli({"trace", "server:82", "--json"}, 60000, interruptAfterFirstHop("\"hop\": 1"));
    ASSERT_FALSE(j.timedOut);
    EXPECT_EQ(j.exitStatus, 130) << j.err;
    const QJsonObject doc = json(j.out);
    EXPECT_TRUE(doc["stopped"].toBool());
    EXPECT_FALSE(doc["reached"].toBool());
    EXPECT_GE(doc["hops"].toArray().size(), 1);

    const auto t = cli({"trace", "server:82"}, 60000, interruptAfterFirstHop(" 1   198.18.1.1"));
    EXPECT_EQ(t.exitStatus, 130);
    EXPECT_NE(t.out.find("*** Trace stopped by user ***"), std::string::npos) << t.out;

    const auto s = cli({"test", "server:82", "server", "--json"}, 60000, interruptAfterFirstHop("\"servers\": ["));
    EXPECT_EQ(s.exitStatus, 130);
    const QJsonObject tested = json(s.out);
    const QJsonArray servers = tested["servers"].toArray();
    EXPECT_EQ(servers.size(), 1) << s.out << s.err;  // the second server never starts
    EXPECT_TRUE(tested["stopped"].toBool());
    EXPECT_TRUE(servers[0].toObject()["stopped"].toBool());
    // The stopped probe is no result: not "NO ROUTE", not "Error".
    EXPECT_NE(servers[0].toObject()["status"].toString(), "Error");
    for (const auto& p : servers[0].toObject()["probes"].toArray())
        EXPECT_NE(p.toObject()["outcome"].toString(), "message") << s.out;

    // SIGTERM and SIGHUP stop a run as Ctrl+C does, with well-formed output.
    for (const int signal : {SIGTERM, SIGHUP}) {
        const auto stopped = cli({"trace", "server:82", "--json"}, 60000, [signal](const std::string& out) {
            return out.find("\"hop\": 1") != std::string::npos ? signal : 0;
        });
        EXPECT_EQ(stopped.exitStatus, 128 + signal) << stopped.err;
        EXPECT_TRUE(json(stopped.out)["stopped"].toBool()) << stopped.out;
    }
}

// The ICMP message that refused a port, in words, with its type, code and sender,
// in the text and the JSON of a test and of a trace.
TEST_F(CliLab, RefusedPortsSayWhy) {
    struct Case {
        const char* port;
        int code;
        const char* words;
    };
    const Case cases[] = {
        {"83", 3, "port unreachable"},
        {"84", 13, "communication administratively prohibited"},
        {"85", 1, "host unreachable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const std::string reason = std::string("198.18.4.100: destination unreachable, ") + c.words;
        const auto t = cli({"test", std::string("server:") + c.port, "--json"});
        ASSERT_EQ(t.exitStatus, 0) << t.err;
        const QJsonObject server = json(t.out)["servers"].toArray()[0].toObject();
        EXPECT_EQ(server["status"].toString(), "Error");
        EXPECT_EQ(server["reason"].toString().toStdString(), reason);
        EXPECT_FALSE(server["stopped"].toBool());
        const QJsonObject probe = server["probes"].toArray()[0].toObject();
        EXPECT_EQ(probe["text"].toString(), "NO ROUTE");
        EXPECT_EQ(probe["icmp_type"].toInt(), 3);
        EXPECT_EQ(probe["icmp_code"].toInt(), c.code);
        EXPECT_EQ(probe["sender"].toString(), "198.18.4.100");
        EXPECT_EQ(probe["reason"].toString().toStdString(), reason);

        const auto text = cli({"test", std::string("server:") + c.port});
        EXPECT_NE(text.out.find("Error  "), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("(" + reason + ")"), std::string::npos) << text.out;

        // The paced trace and the fast one alike.
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(fast ? "fast" : "paced");
            std::vector<std::string> args{"trace", std::string("server:") + c.port, "--json", "--probes", "1"};
            if (fast) args.push_back("--fast");
            const auto trace = cli(args);
            ASSERT_EQ(trace.exitStatus, 0) << trace.err;
            const QJsonArray hops = json(trace.out)["hops"].toArray();
            ASSERT_EQ(hops.size(), 4) << trace.out;
            const QJsonObject last = hops[3].toObject();
            EXPECT_EQ(last["address"].toString(), "198.18.4.100");
            EXPECT_EQ(last["server"].toString().toStdString(), reason);
            EXPECT_EQ(last["rtt_text"].toString(), "  *  ");
            EXPECT_EQ(last["probes"].toArray()[0].toObject()["icmp_code"].toInt(), c.code);
        }
    }
}

// A helper killed in the middle of a run: the output stays well-formed, the
// reason goes to standard error, and the exit status says the run failed.
TEST_F(CliLab, AHelperKilledMidRunFailsTheCommand) {
    bool killed = false;
    const auto r = cli({"trace", "server:82", "--json"}, 60000, [&](const std::string& out) {
        if (killed || out.find("\"hop\": 1") == std::string::npos) return 0;
        const int helper = childNamed(cli_test::runningPid(), "tolvane-probe");
        if (helper > 0 && ::kill(helper, SIGKILL) == 0) killed = true;
        return 0;
    });
    ASSERT_TRUE(killed) << "no tolvane-probe under the command line\n" << r.out;
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 5) << r.err;
    EXPECT_NE(r.err.find("tolvane-probe ended by signal 9"), std::string::npos) << r.err;
    EXPECT_FALSE(json(r.out)["reached"].toBool());
}

// The helper says its run ended and ends its output before it closes its
// capture, a close that waits on the kernel, and its standard error with it.
// Here the helper beside a copy of the program is a stand-in that runs the real
// one and then goes on "closing" for half a minute (as the real one, with its
// streams ended): the command prints every result and exits while it does.
TEST_F(CliLab, ASlowCaptureCloseDoesNotHoldTheCommandLine) {
    // The stand-in outlives the program; it comes to this process, which ends and reaps it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string dir = file("slow-close");
    std::filesystem::create_directories(dir);
    program_ = dir + "/tolvane-cli";
    std::filesystem::copy_file(TOLVANE_CLI_PATH, program_);
    const std::string closing = dir + "/closing";
    std::ofstream(dir + "/tolvane-probe") << "#!/bin/sh\n'" << TOLVANE_PROBE_PATH << "'\necho $$ >'" << closing
                                          << "'\nexec /bin/sleep 30 2>/dev/null\n";
    std::filesystem::permissions(dir + "/tolvane-probe", std::filesystem::perms::owner_all);

    const auto r = cli({"test", "server:80", "--json"}, 20000);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const QJsonArray servers = json(r.out)["servers"].toArray();
    ASSERT_EQ(servers.size(), 1) << r.out;
    EXPECT_EQ(servers[0].toObject()["status"].toString(), "Open");
    const QJsonArray probes = servers[0].toObject()["probes"].toArray();
    ASSERT_EQ(probes.size(), 3) << r.out;
    for (const QJsonValue p : probes) EXPECT_TRUE(p.toObject()["rtt_us"].isDouble()) << r.out;

    // The real helper has ended by now or soon; its stand-in still "closes".
    pid_t standIn = 0;
    for (int i = 0; i < 500 && standIn == 0; ++i) {
        std::ifstream(closing) >> standIn;
        if (standIn == 0) ::usleep(20000);
    }
    ASSERT_GT(standIn, 0) << "the real helper never ended";
    int status = 0;
    EXPECT_EQ(::waitpid(standIn, &status, WNOHANG), 0) << "the helper had ended before the program";
    ::kill(standIn, SIGKILL);
    ::waitpid(standIn, &status, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Every failure under --json: one document on standard output (the error
// document when no results had begun, else the results with the server's
// error), the message once on standard error, and the documented exit status.
TEST_F(CliLab, FailuresUnderJsonAreOneDocument) {
    const std::string conf = file("Marrowby/Tolvane.conf");
    struct Case {
        const char* name;
        const char* stored;  // [TraceSettings] lines
        std::vector<std::string> args;
        int exitStatus;
        std::string said;     // on standard error once, and in the document
        bool errorDocument;   // the document holds only the error
    };
    const Case cases[] = {
        {"unknown host", "", {"trace", "nosuch"}, 4, "Host not found: nosuch", true},
        {"add of an unknown host", "", {"add", file("l.srt"), "nosuch"}, 4, "Host not found: nosuch (nothing added)", true},
        {"missing list", "", {"list", file("missing.srt")}, 2, "missing.srt", true},
        {"unknown command", "", {"ping"}, 2, "unknown command 'ping'", true},
        {"device that does not reach", "", {"trace", "server", "--interface", "lo"}, 2,
         "the device lo does not reach 198.18.4.100", true},
        {"stored maximum hops", "MaxHops=100000\n", {"trace", "server"}, 2,
         "The stored setting MaxHops=100000 in " + conf + " is out of range: enter an integer between 1 and 255.", true},
        {"stored wait", "ProbeWaitMs=50\n", {"test", "server"}, 2,
         "The stored setting ProbeWaitMs=50 in " + conf + " is out of range: enter an integer between 100 and 10000.",
         true},
        {"stored first TTL beyond the hops", "FirstTtl=40\n", {"trace", "server"}, 2,
         "The stored setting FirstTtl=40 in " + conf + " is out of range: enter an integer between 1 and 30.", true},
        {"a stored value an option replaces", "MaxHops=100000\n", {"trace", "server:81", "--max-hops", "5", "--probes", "1"},
         0, "", false},
        {"device refused in a test", "", {"test", "server", "--interface", "lo"}, 2, "the device lo does not reach", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeSettings(c.stored);
        std::vector<std::string> args{"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = cli(args);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
        const QJsonObject doc = json(r.out);
        if (c.errorDocument) {
            EXPECT_EQ(doc.keys(), (QStringList{"error", "schema"})) << r.out;
            EXPECT_NE(doc["error"].toString().toStdString().find(c.said), std::string::npos) << r.out;
        } else if (!c.said.empty()) {
            EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        }
        if (c.said.empty()) continue;
        const std::size_t first = r.err.find(c.said);
        EXPECT_NE(first, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(c.said, first + 1), std::string::npos) << "said more than once:\n" << r.err;
    }
}

// As coreutils do: results that could not be written fail the command.
TEST_F(CliLab, OutputThatCannotBeWrittenFailsTheCommand) {
    const std::string home = home_.path().toStdString();
    for (const char* redirect : {">/dev/full", ">&-"}) {
        SCOPED_TRACE(redirect);
        const auto r = cli_test::runProcess({"ip", "netns", "exec", kClient, "sh", "-c",
                                             "exec env HOME='" + home + "' XDG_CONFIG_HOME='" + home + "' '" + program_ +
                                                 "' --json test server:81 " + redirect},
                                            60000);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_NE(r.err.find("tolvane-cli: write error"), std::string::npos) << r.err;
    }
}

TEST_F(CliLab, CaptureThatCannotBeUsed) {
    // Without root and without the helper's capability the capture cannot open.
    const std::string home = home_.path().toStdString();
    const auto r = cli_test::runProcess({"ip", "netns", "exec", kClient, "setpriv", "--reuid=nobody", "--regid=nogroup",
                                         "--clear-groups", "env", "HOME=" + home, "XDG_CONFIG_HOME=" + home,
                                         TOLVANE_CLI_PATH, "test", "server", "server:81", "--json"},
                                        60000);
    EXPECT_EQ(r.exitStatus, 3) << r.out << r.err;
    // In Linux terms, with the exact command, and once for both servers.
    const std::string said = "tolvane-probe lacks cap_net_raw, so it cannot capture on ";
    const std::size_t first = r.err.find(said);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(said, first + 1), std::string::npos) << "said more than once:\n" << r.err;
    EXPECT_NE(r.err.find("; give it the capability with: sudo setcap cap_net_raw+ep /"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("WinPCap"), std::string::npos) << r.err;
    const QJsonArray servers = json(r.out)["servers"].toArray();
    ASSERT_EQ(servers.size(), 2);
    for (const auto& s : servers) {
        EXPECT_EQ(s.toObject()["status"].toString(), "Error");
        EXPECT_NE(s.toObject()["reason"].toString().toStdString().find(said), std::string::npos);
    }
}

// The probe options as the wire shows them: tshark, in the client, records the
// SYNs toward the server; they leave from the chosen source with the chosen
// first TTL. The route back to that source does not exist, so every hop
// times out, after the shorter wait.
TEST_F(CliLab, ProbeOptionsAreWhatTheWireCarries) {
    const std::string capture = file("syns.pcap");
    const std::string tshark = "timeout 60 tshark -i c0 -f 'tcp[13] & 2 != 0 and dst host 198.18.4.100' -c 2 -w '" +
                               capture + "' -q >/dev/null 2>&1 & echo $!";
    const auto started = cli_test::runProcess({"ip", "netns", "exec", kClient, "sh", "-c", tshark}, 60000);
    ASSERT_EQ(started.exitStatus, 0) << started.err;
    // tshark writes its file's header once the capture runs.
    for (int i = 0; i < 1000 && !(std::filesystem::exists(capture) && std::filesystem::file_size(capture) > 0); ++i)
        usleep(10000);
    ASSERT_TRUE(std::filesystem::exists(capture)) << "tshark did not start";

    const auto r = cli({"trace", "server", "--first-ttl", "2", "--max-hops", "3", "--probes", "1", "--source",
                        "198.18.250.1", "--wait", "200", "--fast", "--json"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const QJsonArray hops = json(r.out)["hops"].toArray();
    ASSERT_EQ(hops.size(), 2) << r.out;
    EXPECT_EQ(hops[0].toObject()["hop"].toInt(), 2) << "rows are numbered by TTL";
    EXPECT_EQ(hops[0].toObject()["probes"].toArray()[0].toObject()["outcome"].toString(), "timeout");

    const pid_t tsharkPid = static_cast<pid_t>(std::stol(started.out));
    for (int i = 0; i < 3000 && ::kill(tsharkPid, 0) == 0; ++i) usleep(10000);  // it ends after two packets
    const auto seen = cli_test::runProcess(
        {"tshark", "-r", capture, "-T", "fields", "-e", "ip.ttl", "-e", "ip.src", "-e", "tcp.dstport"}, 60000);
    EXPECT_EQ(seen.out, "2\t198.18.250.1\t80\n3\t198.18.250.1\t80\n") << seen.err;
}

// A document without what the clock decides: the times and the ratings made of them.
// (A probe's text is its time, or the engine's message, which stays.)
QJsonValue withoutTimes(const QJsonValue& value) {
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray()) out.append(withoutTimes(v));
        return out;
    }
    if (!value.isObject()) return value;
    QJsonObject out;
    const QJsonObject in = value.toObject();
    for (auto it = in.begin(); it != in.end(); ++it) {
        const QString key = it.key();
        if (key.startsWith("rtt_") || key.startsWith("performance") || key.endsWith("_us")) continue;
        if (key == "text" && it.value().toString().endsWith(" ms")) continue;
        out.insert(key, withoutTimes(it.value()));
    }
    return out;
}

// The options traceroute and tcptraceroute users type give the document the
// long options give, on the wire through the lab's routers.
TEST_F(CliLab, PeerOptionsGiveTheLongOptionsDocument) {
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> table = {
        {{"trace", "server", "81", "-m", "5", "-q", "1", "-f", "2", "-n", "-w", "0.5", "-N", "4", "--json"},
         {"trace", "server:81", "--max-hops", "5", "--probes", "1", "--first-ttl", "2", "--numeric", "--wait", "500",
          "--fast", "--json"}},
        {{"trace", "-nq1", "-m3", "-p", "https", "-i", "c0", "server", "--json"},
         {"trace", "server:https", "--numeric", "--probes=1", "--max-hops=3", "--interface", "c0", "--json"}},
        {{"test", "-p", "81", "server", "198.18.4.100", "-w", "0.25", "--json"},
         {"test", "server:81", "198.18.4.100:81", "--wait", "250", "--json"}},
    };
    for (const auto& [alias, longForm] : table) {
        const auto a = cli(alias);
        const auto b = cli(longForm);
        ASSERT_EQ(a.exitStatus, 0) << a.err;
        ASSERT_EQ(b.exitStatus, 0) << b.err;
        const auto timeless = [](const QJsonObject& doc) {
            return QJsonDocument(withoutTimes(doc).toObject()).toJson().toStdString();
        };
        EXPECT_EQ(timeless(json(a.out)), timeless(json(b.out))) << alias.front() << " " << alias.at(1);
    }
}

}  // namespace

// Many servers at once (--parallel) through one helper: every server's verdict,
// reason and answers are those of the one-at-a-time run, in list order; every
// answer a server shows came from that server. The neighbour is on the
// client's own link (its own next hop, asked by ARP through the shared
// capture) and 198.18.5.100 sits behind the tunnel, another adapter.
TEST_F(CliLab, ServersAtOnceGiveTheVerdictsOfOneAtATime) {
    const std::string list = file("many.srt");
    const std::vector<std::string> targets = {"server:80", "server:81", "server:82", "server:83", "server:84",
                                              "server:85", "neighbour:80", "198.18.5.100:80", "r2:80", "server:80",
                                              "[2001:db8:4::100]:80", "[2001:db8:4::100]:81", "[2001:db8:1::20]:80"};
    for (const std::string& t : targets) ASSERT_EQ(cli({"add", list, t}).exitStatus, 0) << t;
    ASSERT_EQ(cli({"add", list, "server:81", "--unchecked"}).exitStatus, 0);

    const auto verdicts = [](const QJsonArray& servers) {
        std::vector<std::string> out;
        for (const auto& v : servers) {
            const QJsonObject s = v.toObject();
            std::string line = s["name"].toString().toStdString() + ":" + s["port_text"].toString().toStdString() +
                               " " + s["status"].toString().toStdString() + " " +
                               s["reason"].toString().toStdString() + " stopped=" + (s["stopped"].toBool() ? "1" : "0");
            for (const auto& p : s["probes"].toArray())
                line += " " + p.toObject()["outcome"].toString().toStdString() + "@" +
                        p.toObject()["address"].toString().toStdString();
            out.push_back(line);
        }
        return out;
    };
    const auto serial = cli({"list", list, "--run", "--json"});
    ASSERT_EQ(serial.exitStatus, 0) << serial.err;
    const std::vector<std::string> expected = verdicts(json(serial.out)["servers"].toArray());
    ASSERT_EQ(expected.size(), targets.size() + 1);
    EXPECT_EQ(expected.back(), "server:81   stopped=0") << "the unchecked row stays untested";
    // IPv6 rows share the run too: each gets its own answer, not a timeout.
    for (const auto& [row, status] : {std::pair{10, "Open"}, std::pair{11, "Closed"}, std::pair{12, "Open"}}) {
        EXPECT_EQ(expected[row].rfind("2001:db8:", 0), 0u) << expected[row];
        EXPECT_NE(expected[row].find(std::string(" ") + status + " "), std::string::npos) << expected[row];
    }
    for (const char* atOnce : {"2", "64"}) {
        SCOPED_TRACE(atOnce);
        const auto many = cli({"list", list, "--run", "--json", "--parallel", atOnce});
        ASSERT_EQ(many.exitStatus, 0) << many.err;
        const QJsonArray servers = json(many.out)["servers"].toArray();
        EXPECT_EQ(verdicts(servers), expected);
        // No answer reached another server's probe: each one came from its own server.
        for (const auto& v : servers) {
            for (const auto& p : v.toObject()["probes"].toArray()) {
                const QString outcome = p.toObject()["outcome"].toString();
                if (outcome != "open" && outcome != "closed") continue;
                EXPECT_EQ(p.toObject()["address"], v.toObject()["address"]) << many.out;
            }
        }
    }
    // The text form is the one-at-a-time text, timings aside.
    const auto textOf = [](std::string out) {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, 71));  // up to the status
        return lines;
    };
    const auto serialText = cli({"test", "server:80", "server:82", "neighbour", "198.18.5.100", "server:83"});
    const auto manyText = cli({"test", "server:80", "server:82", "neighbour", "198.18.5.100", "server:83", "--parallel", "5"});
    EXPECT_EQ(manyText.exitStatus, serialText.exitStatus) << manyText.err;
    EXPECT_EQ(textOf(manyText.out), textOf(serialText.out)) << manyText.out;

    // Ctrl+C stops the servers under way; the document stays whole.
    const auto stopped = cli({"list", list, "--run", "--json", "--parallel", "3"}, 60000, [](const std::string& out) {
        return out.find("\"servers\": [") != std::string::npos ? SIGINT : 0;
    });
    EXPECT_EQ(stopped.exitStatus, 130) << stopped.err;
    const QJsonObject doc = json(stopped.out);
    EXPECT_TRUE(doc["stopped"].toBool());
    EXPECT_EQ(doc["servers"].toArray().size(), static_cast<qsizetype>(targets.size() + 1));
}

// The one helper of a list killed while its servers are under way: those
// servers say why, the document stays whole, and the exit status says the run
// failed.
TEST_F(CliLab, AHelperKilledUnderServersAtOnceFailsTheirTests) {
    const std::string list = file("killed.srt");
    for (const char* t : {"server:80", "server:82", "server:82", "server:82"}) ASSERT_EQ(cli({"add", list, t}).exitStatus, 0);
    bool killed = false;
    const auto r = cli({"list", list, "--run", "--json", "--parallel", "4"}, 60000, [&](const std::string& out) {
        if (killed || out.find("\"status\": \"Open\"") == std::string::npos) return 0;
        const int helper = childNamed(cli_test::runningPid(), "tolvane-probe");
        if (helper > 0 && ::kill(helper, SIGKILL) == 0) killed = true;
        return 0;
    });
    ASSERT_TRUE(killed) << "no tolvane-probe under the command line\n" << r.out;
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 5) << r.err;
    const QJsonArray servers = json(r.out)["servers"].toArray();
    ASSERT_EQ(servers.size(), 4);
    EXPECT_EQ(servers[0].toObject()["status"].toString(), "Open");
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(servers[i].toObject()["status"].toString(), "Error") << i;
        EXPECT_NE(servers[i].toObject()["reason"].toString().toStdString().find("tolvane-probe ended by signal 9"),
                  std::string::npos) << r.out;
    }
}

// The helper of a list killed right after the third answer of the list's first
// server, before it reported that server's end: that server keeps its three
// answers and its verdict, only the servers under way or waiting fail, and the
// exit status says the run failed in its middle, one server at a time or
// several at once. The helper beside a copy of the program relays the real
// one's lines and kills it (and itself) at that moment.
TEST_F(CliLab, AHelperKilledAfterAServersLastAnswerKeepsThatServer) {
    const std::string list = file("finished.srt");
    for (const char* t : {"server:80", "server:82", "server:82"}) ASSERT_EQ(cli({"add", list, t}).exitStatus, 0);
    const std::string dir = file("killer");
    std::filesystem::create_directories(dir);
    program_ = dir + "/tolvane-cli";
    std::filesystem::copy_file(TOLVANE_CLI_PATH, program_);
    std::ofstream(dir + "/tolvane-probe") << "#!/usr/bin/env python3\n"
                                             "import os, signal, subprocess, threading\n"
                                             "real = subprocess.Popen(['" TOLVANE_PROBE_PATH "'], stdin=subprocess.PIPE,"
                                             " stdout=subprocess.PIPE, bufsize=0)\n"
                                             "def feed():\n"
                                             "    while (data := os.read(0, 4096)):\n"
                                             "        real.stdin.write(data)\n"
                                             "threading.Thread(target=feed, daemon=True).start()\n"
                                             "answers = 0\n"
                                             "for line in real.stdout:\n"
                                             "    os.write(1, line)\n"
                                             "    answers += line.startswith(b'server 0 destinationReply ')\n"
                                             "    if answers == 3:\n"
                                             "        real.kill()\n"
                                             "        real.wait()\n"
                                             "        os.kill(os.getpid(), signal.SIGKILL)\n";
    std::filesystem::permissions(dir + "/tolvane-probe", std::filesystem::perms::owner_all);
    for (const char* atOnce : {"1", "3"}) {
        SCOPED_TRACE(atOnce);
        const auto r = cli({"list", list, "--run", "--json", "--parallel", atOnce});
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 5) << r.err;
        const QJsonArray servers = json(r.out)["servers"].toArray();
        ASSERT_EQ(servers.size(), 3) << r.out;
        const QJsonObject finished = servers[0].toObject();
        EXPECT_EQ(finished["status"].toString(), "Open") << r.out;
        EXPECT_TRUE(finished["reason"].isNull()) << r.out;
        EXPECT_FALSE(finished.contains("error")) << r.out;
        const QJsonArray probes = finished["probes"].toArray();
        ASSERT_EQ(probes.size(), 3) << r.out;
        for (const QJsonValue p : probes) EXPECT_EQ(p.toObject()["outcome"].toString(), "open") << r.out;
        for (int i = 1; i < 3; ++i) {
            EXPECT_EQ(servers[i].toObject()["status"].toString(), "Error") << i;
            EXPECT_EQ(servers[i].toObject()["reason"].toString(), "tolvane-probe ended by signal 9 (Killed)") << r.out;
        }
        int said = 0;
        for (std::size_t at = r.err.find("ended by signal 9"); at != std::string::npos;
             at = r.err.find("ended by signal 9", at + 1))
            ++said;
        EXPECT_EQ(said, 2) << "said for the two unfinished servers only:\n" << r.err;
    }
}

// The quick test of a list gives each row the verdict and reason of the
// three-probe test, from the probes it sent: one for an answered server, up
// to three for a silent one, each answer from the server itself.
TEST_F(CliLab, QuickTestGivesTheVerdictsOfTheThreeProbeTest) {
    const std::string list = file("quick.srt");
    const std::vector<std::string> targets = {"server:80", "server:81", "server:82", "server:83", "server:84",
                                              "server:85", "neighbour:80", "198.18.5.100:80", "r2:80",
                                              "[2001:db8:4::100]:80", "[2001:db8:4::100]:81"};
    for (const std::string& t : targets) ASSERT_EQ(cli({"add", list, t}).exitStatus, 0) << t;
    const auto verdicts = [](const QJsonArray& servers) {
        std::vector<std::string> out;
        for (const auto& v : servers) {
            const QJsonObject s = v.toObject();
            out.push_back(s["name"].toString().toStdString() + ":" + s["port_text"].toString().toStdString() + " " +
                          s["status"].toString().toStdString() + " " + s["reason"].toString().toStdString());
        }
        return out;
    };
    const auto full = cli({"list", list, "--run", "--json"});
    ASSERT_EQ(full.exitStatus, 0) << full.err;
    for (const char* rate : {"5000", "50"}) {
        SCOPED_TRACE(rate);
        const auto quick = cli({"list", list, "--run", "--json", "--quick", "--rate", rate});
        ASSERT_EQ(quick.exitStatus, 0) << quick.err;
        const QJsonArray servers = json(quick.out)["servers"].toArray();
        EXPECT_EQ(verdicts(servers), verdicts(json(full.out)["servers"].toArray()));
        for (const auto& v : servers) {
            const QJsonArray probes = v.toObject()["probes"].toArray();
            ASSERT_FALSE(probes.isEmpty()) << quick.out;
            EXPECT_LE(probes.size(), 3) << quick.out;
            for (int i = 0; i + 1 < probes.size(); ++i)
                EXPECT_EQ(probes[i].toObject()["outcome"], "timeout") << "only silence is tried again: " << quick.out;
            const QString last = probes.last().toObject()["outcome"].toString();
            if (last == "open" || last == "closed") {
                EXPECT_EQ(probes.last().toObject()["address"], v.toObject()["address"]) << quick.out;
            }
        }
    }
}
