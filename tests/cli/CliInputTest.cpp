// tolvane-cli with input it must refuse or read as the windows do, without the
// lab: nothing here sends anything (numeric hosts, `add` only resolves them).
// The port texts are the add-server dialog's table (tests/support/PortTextCases.h),
// read by the real program with the same well-known list in its current folder.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "ProcessRun.h"
#include "tests/support/PortTextCases.h"

namespace {

class CliInput : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        std::ofstream(path("wellknownports.txt")) << porttext_cases::kWellKnownList;
    }

    // The program in the temporary folder, with a settings store of its own.
    cli_test::ProcessResult cli(const std::vector<std::string>& args) {
        std::string command = "cd '" + dir_.path().toStdString() + "' && exec env HOME=. XDG_CONFIG_HOME=. '" +
                              std::string(TOLVANE_CLI_PATH) + "'";
        for (const std::string& a : args) command += " '" + a + "'";
        return cli_test::runProcess({"/bin/sh", "-c", command}, 30000);
    }

    std::string path(const char* name) const { return dir_.path().toStdString() + "/" + name; }
    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    QTemporaryDir dir_;
};

TEST_F(CliInput, PortTextsGiveTheDialogsPortOrItsRefusal) {
    // The "port" field's digits, whether the field is a text or a number.
    const auto portField = [](const std::string& out) {
        const std::size_t key = out.find("\"port\":");
        if (key == std::string::npos) return std::string();
        const std::size_t start = out.find_first_of("0123456789", key);
        const std::size_t end = out.find_first_not_of("0123456789", start);
        return start == std::string::npos ? std::string() : out.substr(start, end - start);
    };
    for (const porttext_cases::Case& c : porttext_cases::kCases) {
        SCOPED_TRACE(c.text);
        const auto r = cli({"add", "--json", path("list.srt"), std::string("198.18.5.1:") + c.text});
        ASSERT_FALSE(r.timedOut);
        if (c.port < 0) {
            EXPECT_EQ(r.exitStatus, 2) << r.out;
            EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(porttext_cases::kFormsHint), std::string::npos) << r.err;
            // Under --json the refusal is a document of its own, nothing added.
            EXPECT_EQ(r.out.rfind("{\"schema\": 1, \"error\": ", 0), 0u) << r.out;
            continue;
        }
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(portField(r.out), std::to_string(c.port)) << r.out;
    }
}

TEST_F(CliInput, AFileThatIsNoListSurvivesAdd) {
    const std::string notes = path("notes.txt");
    // The first four bytes of this text read as a negative count.
    const std::string text = "ab\xc3\xa9 notes about the servers\nweb1 is the one in the cellar\n";
    std::ofstream(notes, std::ios::binary) << text;
    const auto r = cli({"add", notes, "198.18.5.1:80"});
    EXPECT_EQ(r.exitStatus, 2) << r.out;
    EXPECT_NE(r.err.find("is not a Tolvane server list"), std::string::npos) << r.err;
    EXPECT_EQ(contents(notes), text) << "the file was changed";

    // An empty list and a new file still take the server.
    const std::string fresh = path("fresh.srt");
    ASSERT_EQ(cli({"add", fresh, "198.18.5.1:80"}).exitStatus, 0);
    ASSERT_EQ(cli({"add", fresh, "198.18.5.2:https"}).exitStatus, 0);
    const auto listed = cli({"list", fresh});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_NE(listed.out.find("198.18.5.2"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("443"), std::string::npos) << listed.out;
}

TEST_F(CliInput, EmptyHostsAreRefused) {
    for (const char* target : {":80", "  :80", "   "}) {
        const auto r = cli({"test", target});
        EXPECT_EQ(r.exitStatus, 2) << target;
        EXPECT_NE(r.err.find("the host is missing"), std::string::npos) << r.err;
    }
}

}  // namespace

// Destinations no probe may reach are refused before anything runs, with the
// rule named once, by the test and the trace alike.
TEST_F(CliInput, DestinationsNoProbeMayReachAreRefused) {
    const struct {
        const char* target;
        const char* rule;
    } cases[] = {
        {"0.0.0.0:80", "the destination 0.0.0.0 is the unspecified address, which names no host"},
        {"0.1.2.3", "the destination 0.1.2.3 is in 0.0.0.0/8, which names this network, not a host"},
        {"169.254.1.1", "the destination 169.254.1.1 is a link-local address, which needs a device"},
        {"224.0.0.1", "the destination 224.0.0.1 is a multicast address"},
        {"255.255.255.255", "the destination 255.255.255.255 is the broadcast address"},
        // The loopback device's subnet, which every host has.
        {"127.255.255.255", "the destination 127.255.255.255 is the broadcast address of the local subnet 127.0.0.0/8"},
        {"ff02::1", "the destination ff02::1 is a multicast address"},
        {"[::ffff:198.18.4.2]:80", "the destination ::ffff:198.18.4.2 is an IPv4-mapped address"},
        {"::198.18.4.2", "the destination ::198.18.4.2 is an IPv4-compatible address"},
        {"fe80::1", "the destination fe80::1 is a link-local address, which needs a device"},
        {"fec0::1", "the destination fec0::1 is a site-local address, which needs a device"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"test", "trace"}) {
            SCOPED_TRACE(std::string(command) + " " + c.target);
            const auto r = cli({command, c.target});
            EXPECT_EQ(r.exitStatus, 2) << r.err;
            const auto at = r.err.find(c.rule);
            EXPECT_NE(at, std::string::npos) << r.err;
            EXPECT_EQ(r.err.find(c.rule, at + 1), std::string::npos) << r.err;  // said once
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

TEST_F(CliInput, WatchRefusesABadRuleIntervalOrListenAddressBeforeAnyRound) {
    ASSERT_EQ(cli({"add", path("watch.srt"), "198.18.5.1:80"}).exitStatus, 0);
    const struct {
        std::vector<std::string> options;
        const char* said;
    } cases[] = {
        {{"--on", "loss>5 for 3", "--exec", "true"}, "'loss>5 for 3'"},
        {{"--interval", "0"}, "--interval"},
        {{"--listen", "localhost:9100"}, "'localhost' is not an IPv4 or IPv6 address"},
        {{"--listen", "127.0.0.1:99999"}, "from 0 to 65535"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"watch", path("watch.srt"), "--rounds", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = cli(args);
        EXPECT_EQ(r.exitStatus, 2) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");  // refused before a round ran
    }
    // A history that cannot be written stops the watch before its first round.
    const auto unwritable = cli({"watch", path("watch.srt"), "--history", path("no/such/dir/h.jsonl")});
    EXPECT_EQ(unwritable.exitStatus, 6) << unwritable.err;
    EXPECT_NE(unwritable.err.find("cannot write the history"), std::string::npos) << unwritable.err;
}
