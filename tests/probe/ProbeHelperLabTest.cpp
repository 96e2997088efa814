// End to end in the lab: a user without any capability runs port tests and a
// trace route through a copy of tolvane-probe that carries cap_net_raw+ep, and
// gets what root gets running the same requests in process. Needs root (to
// build the lab, add the user and set the capability); removes all it made.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kProbe = TOLVANE_PROBE_PATH;
const std::string kClient = PROBE_LAB_CLIENT_PATH;
const std::string kLab = TOLVANE_LAB_SCRIPT;

struct CommandResult {
    int status = -1;
    std::string output;
};

CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " </dev/null").c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    result.status = ::pclose(pipe);
    return result;
}

bool ok(const CommandResult& r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0; }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

bool contains(const std::vector<std::string>& all, const std::string& wanted, int times = 1) {
    int seen = 0;
    for (const auto& line : all) seen += line == wanted;
    return seen == times;
}

class ProbeHelperLab : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            if (std::getenv("CI") != nullptr) FAIL() << "lab tests need root";
            GTEST_SKIP() << "lab tests need root";
        }
        const std::string id = std::to_string(::getpid() % 100000);
        lab_ = "ph" + id;
        user_ = "tolvane-ph" + id;
        ASSERT_TRUE(ok(run(kLab + " up " + lab_ + " 2>&1"))) << "lab up failed";
        labUp_ = true;
        ASSERT_TRUE(ok(run("useradd --system --no-create-home --user-group --shell /usr/sbin/nologin " + user_ + " 2>&1")));
        userAdded_ = true;
        char templ[] = "/tmp/tolvane-phlab-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        ::chmod(dir_.c_str(), 0755);
        helper_ = dir_ + "/tolvane-probe";
        client_ = dir_ + "/probe_lab_client";
        ASSERT_TRUE(ok(run("cp " + kProbe + " " + helper_ + " && cp " + kClient + " " + client_ + " && chmod 0755 " +
                           helper_ + " " + client_)));
        ASSERT_TRUE(ok(run("setcap cap_net_raw+ep " + helper_ + " 2>&1")));
    }

    void TearDown() override {
        if (!dir_.empty()) run("rm -rf " + dir_);
        if (userAdded_) run("userdel " + user_ + " 2>&1");
        if (labUp_) run(kLab + " down " + lab_ + " 2>&1");
    }

    // The client in the lab's client namespace (with its hosts file), as root.
    CommandResult asRoot(const std::string& args) { return run("ip netns exec " + lab_ + "-c " + client_ + " " + args); }
    // The same as the test user, with no capability of its own.
    CommandResult asUser(const std::string& args) {
        return run("ip netns exec " + lab_ + "-c setpriv --reuid=" + user_ + " --regid=" + user_ +
                   " --clear-groups " + client_ + " " + args);
    }

    std::string lab_, user_, dir_, helper_, client_;
    bool labUp_ = false, userAdded_ = false;
};

constexpr const char* kNoCapabilities = "capabilities 0000000000000000";

}  // namespace

TEST_F(ProbeHelperLab, HelperGivesAnUnprivilegedUserWhatRootGetsInProcess) {
    const struct {
        const char* name;
        std::string args;  // host, port, and for a trace: hops and probes per hop
        std::vector<std::string> expected;  // lines both runs must show
    } cases[] = {
        {"open port", "198.18.4.100 80",
         {"event 6 198.18.4.100:80 probe 0 hop 0 \" 0 ms\"", "event 2 198.18.4.100:0 probe 2 hop 0 \"(time)\"",
          "event 8 198.18.4.100:0 probe 0 hop 0 \"198.18.4.100\"", "failure \"\""}},
        {"closed port", "198.18.4.100 81", {"event 3 198.18.4.100:0 probe 2 hop 0 \"(time)\""}},
        {"dropped port", "198.18.4.100 82",
         {"event 0 0.0.0.0:0 probe 2 hop 0 \"*\"", "event 7 0.0.0.0:0 probe 0 hop 0 \"Request timed out.\""}},
        {"rejected port", "198.18.4.100 83", {"event 4 0.0.0.0:0 probe 0 hop 0 \"NO ROUTE\""}},
        {"neighbour on the link", "neighbour 80", {"event 2 198.18.1.20:0 probe 2 hop 0 \"(time)\""}},
        {"trace route", "server 80 30 3",
         {"event 7 198.18.1.1:0 probe 0 hop 0 \"r1\"", "event 7 198.18.2.2:0 probe 0 hop 1 \"r2\"",
          "event 7 198.18.3.3:0 probe 0 hop 2 \"r3\"", "event 2 198.18.4.100:0 probe 0 hop 3 \"(time)\"",
          "event 8 198.18.4.100:0 probe 0 hop 3 \"198.18.4.100\""}},
        {"unknown name", "nosuch 80", {"failure \"InetAddress::hostToAddr: Host not found\""}},
        // The server drops port 82, so its hop waits a whole second per probe: the
        // stop asked after the first time-out ends the waiting probe at once.
        {"stop in a trace", "server 82 30 3 stop-at-timeout",
         {"event 0 0.0.0.0:0 probe 0 hop 3 \"*\"", "event 4 0.0.0.0:0 probe 0 hop 3 \"NO ROUTE\"",
          "event 8 198.18.4.100:0 probe 0 hop 3 \"198.18.4.100\"", "failure \"\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto inProcess = asRoot("in-process " + c.args);
        const auto throughHelper = asUser(helper_ + " " + c.args);
        ASSERT_TRUE(ok(inProcess)) << inProcess.output;
        ASSERT_TRUE(ok(throughHelper)) << throughHelper.output;
        auto rootLines = lines(inProcess.output);
        auto userLines = lines(throughHelper.output);
        ASSERT_FALSE(userLines.empty());
        EXPECT_EQ(userLines.front(), kNoCapabilities);
        EXPECT_NE(rootLines.front(), kNoCapabilities);
        rootLines.erase(rootLines.begin());
        userLines.erase(userLines.begin());
        EXPECT_EQ(userLines, rootLines);
        for (const auto& line : c.expected) EXPECT_TRUE(contains(userLines, line)) << line << "\n" << throughHelper.output;
    }
}

TEST_F(ProbeHelperLab, WithoutTheHelperTheUserCannotCapture) {
    // The capability belongs to the helper alone: in process, the same user meets
    // the capture-driver message, and through the helper the message travels up.
    const auto inProcess = asUser("in-process 198.18.4.100 80");
    ASSERT_TRUE(ok(inProcess)) << inProcess.output;
    const auto got = lines(inProcess.output);
    EXPECT_TRUE(contains(got, "event 4 0.0.0.0:0 probe 0 hop 0 \"WinPCap not initialized\"")) << inProcess.output;
    EXPECT_TRUE(contains(got, "notice \"The NetGroup Packet Filter Driver service (WinPCap) is either not installed "
                              "or not running.")) << inProcess.output;

    // A copy without the capability: the same message, now from the helper.
    ASSERT_TRUE(ok(run("setcap -r " + helper_)));
    const auto throughHelper = asUser(helper_ + " 198.18.4.100 80");
    ASSERT_TRUE(ok(throughHelper)) << throughHelper.output;
    auto a = lines(inProcess.output), b = lines(throughHelper.output);
    EXPECT_EQ(b, a);
}
