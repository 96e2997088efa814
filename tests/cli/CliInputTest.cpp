// tolvane-cli with input it must refuse or read as the windows do, without the
// lab: nothing here sends anything (numeric hosts, `add` only resolves them).
// The port texts are the add-server dialog's table (tests/support/PortTextCases.h),
// read by the real program with the same well-known list in its current folder.
#include <gtest/gtest.h>

#include <QTemporaryDir>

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
