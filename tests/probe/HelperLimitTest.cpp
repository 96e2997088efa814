// The helper count reads /proc comm and status files; a small tree of them in a
// temporary folder stands in for /proc here, and the real /proc for the count
// of this very process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/prctl.h>
#include <unistd.h>

#include "probe/HelperLimit.h"

namespace {

namespace fs = std::filesystem;

class FakeProc : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/tolvane-fakeproc-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        root_ = templ;
    }
    void TearDown() override { fs::remove_all(root_); }

    void process(const std::string& pid, const std::string& name, char state, const std::string& uids) {
        fs::create_directory(root_ / pid);
        std::ofstream(root_ / pid / "comm") << name << "\n";
        std::ofstream(root_ / pid / "status") << "Name:\t" << name << "\nUmask:\t0022\nState:\t" << state
                                             << " (whatever)\nTgid:\t" << pid << "\nPid:\t" << pid
                                             << "\nPPid:\t1\nTracerPid:\t0\nUid:\t" << uids << "\nGid:\t0\t0\t0\t0\n";
    }

    fs::path root_;
};

}  // namespace

TEST_F(FakeProc, CountsLiveHelpersOfTheRealUserOnly) {
    process("100", "tolvane-probe", 'S', "1000\t1000\t1000\t1000");  // counts
    process("101", "tolvane-probe", 'R', "1000\t0\t0\t1000");        // real uid counts, not effective
    process("102", "tolvane-probe", 'Z', "1000\t1000\t1000\t1000");  // a zombie holds nothing
    process("103", "tolvane-probe", 'S', "1001\t1000\t1000\t1000");  // another user
    process("104", "tolvane-probe", 'S', "10000\t10000\t10000\t10000");  // a uid that starts with 1000
    process("105", "tolvane-probe2", 'S', "1000\t1000\t1000\t1000");     // another name
    process("106", "bash", 'S', "1000\t1000\t1000\t1000");
    fs::create_directory(root_ / "107");                              // vanished while counting
    process("self", "tolvane-probe", 'S', "1000\t1000\t1000\t1000");  // not a process number
    std::ofstream(root_ / "108") << "not a folder";
    EXPECT_EQ(probe::countProcesses(root_.string(), "tolvane-probe", 1000), 2u);
    EXPECT_EQ(probe::countProcesses(root_.string(), "tolvane-probe", 1001), 1u);
    EXPECT_EQ(probe::countProcesses((root_ / "missing").string(), "tolvane-probe", 1000), 0u);
}

TEST(HelperLimit, NamesItselfAndCountsItself) {
    char before[16] = {};
    ASSERT_EQ(::prctl(PR_GET_NAME, before, 0, 0, 0), 0);
    // The test binary is one process of this user under the helper's name for a moment.
    EXPECT_EQ(probe::helperLimitProblem(), std::nullopt);
    char now[16] = {};
    ASSERT_EQ(::prctl(PR_GET_NAME, now, 0, 0, 0), 0);
    EXPECT_STREQ(now, probe::kHelperProcessName);
    EXPECT_GE(probe::countProcesses("/proc", probe::kHelperProcessName, ::getuid()), 1u);
    ::prctl(PR_SET_NAME, before, 0, 0, 0);
}
