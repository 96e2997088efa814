// End to end in the lab: a user without any capability runs port tests and a
// trace route through a copy of tolvane-probe that carries cap_net_raw+ep, and
// gets what root gets running the same requests in process. Needs root (to
// build the lab, add the user and set the capability); removes all it made.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "probe/HelperLimit.h"
#include "probeprotocol/ProbeProtocol.h"
#include "trace/TraceRequest.h"

extern char** environ;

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

int countStartingWith(const std::vector<std::string>& all, const std::string& prefix) {
    int seen = 0;
    for (const auto& line : all) seen += line.rfind(prefix, 0) == 0;
    return seen;
}

std::string readFile(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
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
        // userdel refuses while a process of the user still runs (a helper
        // whose front end has just gone ends within a moment): bounded retries.
        for (int attempt = 0; userAdded_ && attempt < 50; ++attempt) {
            if (ok(run("userdel " + user_ + " 2>&1"))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (labUp_) run(kLab + " down " + lab_ + " 2>&1");
    }

    // The port tests (HOST PORT each) at once through one session, against each alone.
    void testsAtOnceThroughOneSession(const std::vector<std::string>& tests);

    // The client in the lab's client namespace (with its hosts file), as root.
    CommandResult asRoot(const std::string& args) { return run("ip netns exec " + lab_ + "-c " + client_ + " " + args); }
    // The same as the test user, with no capability of its own.
    std::string asUserCommand(const std::string& args) const {
        return "ip netns exec " + lab_ + "-c setpriv --reuid=" + user_ + " --regid=" + user_ + " --clear-groups " +
               client_ + " " + args;
    }
    CommandResult asUser(const std::string& args) { return run(asUserCommand(args)); }

    // The helper as the test user in the lab's client namespace (ip netns exec
    // and setpriv become it in the same process), waiting for its request on a
    // pipe whose write end comes back in requestFd; -1 when it could not be
    // started.
    pid_t startWaitingHelper(int& requestFd) { return startHelper(requestFd, "/dev/null"); }
    // The same with its output going to the given file.
    pid_t startHelper(int& requestFd, const std::string& output) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string reuid = "--reuid=" + user_, regid = "--regid=" + user_, client = lab_ + "-c";
        std::vector<char*> argv{const_cast<char*>("ip"), const_cast<char*>("netns"), const_cast<char*>("exec"),
                                client.data(), const_cast<char*>("setpriv"), reuid.data(), regid.data(),
                                const_cast<char*>("--clear-groups"), helper_.data(), nullptr};
        pid_t pid = -1;
        const int rc = ::posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        if (rc != 0) {
            ::close(fds[1]);
            return -1;
        }
        requestFd = fds[1];
        return pid;
    }

    std::string lab_, user_, dir_, helper_, client_;
    bool labUp_ = false, userAdded_ = false;
};

// The capability sets in a process's status ("CapPrm 0000000000002000 CapEff
// 0000000000000000 CapAmb 0000000000000000") while it runs as the helper under
// the given user; empty otherwise (not yet the helper, gone, a zombie).
std::string helperCapabilitiesOf(const std::filesystem::path& process, uid_t uid) {
    const std::string uidLine = "Uid:\t" + std::to_string(uid) + "\t";
    std::ifstream status(process / "status");
    std::string line, prm, eff, amb;
    bool helper = false, ours = false, live = true;
    while (std::getline(status, line)) {
        helper |= line == std::string("Name:\t") + probe::kHelperProcessName;
        ours |= line.rfind(uidLine, 0) == 0;
        live &= line.rfind("State:\tZ", 0) != 0;
        for (auto [key, value] : {std::pair{"CapPrm:\t", &prm}, {"CapEff:\t", &eff}, {"CapAmb:\t", &amb}})
            if (line.rfind(key, 0) == 0) *value = line.substr(std::string(key).size());
    }
    if (!helper || !ours || !live || eff.empty()) return {};
    return "CapPrm " + prm + " CapEff " + eff + " CapAmb " + amb;
}

// The same for the user's one live helper, wherever it is.
std::string helperCapabilities(uid_t uid) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (auto found = helperCapabilitiesOf(entry.path(), uid); !found.empty()) return found;
    }
    return {};
}

// A command that watches the server's adapter in the lab: "ready" once it
// listens, then "syn SOURCEPORT" for each of the first `count` SYNs to `port`.
std::string synSniffer(const std::string& lab, int port, int count) {
    return "ip netns exec " + lab + "-s timeout 60 python3 -c '\n"
           "import socket, struct\n"
           "s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0800))\n"
           "s.bind((\"s0\", 0))\n"
           "print(\"ready\", flush=True)\n"
           "seen = 0\n"
           "while seen < " + std::to_string(count) + ":\n"
           "    ip = s.recv(2048)[14:]\n"
           "    if ip[9] != 6: continue\n"
           "    tcp = ip[(ip[0] & 15) * 4:]\n"
           "    source, destination = struct.unpack(\"!HH\", tcp[0:4])\n"
           "    if destination == " + std::to_string(port) + " and tcp[13] & 2:\n"
           "        print(\"syn\", source, flush=True)\n"
           "        seen += 1\n"
           "'";
}

uid_t uidOf(const std::string& user) {
    const passwd* account = ::getpwnam(user.c_str());
    return account ? account->pw_uid : static_cast<uid_t>(-1);
}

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
        {"rejected port", "198.18.4.100 83",
         {"event 4 198.18.4.100:0 probe 0 hop 0 \"NO ROUTE\"",
          "reason 3 3 \"198.18.4.100: destination unreachable, port unreachable\""}},
        {"administratively prohibited port", "198.18.4.100 84",
         {"reason 3 13 \"198.18.4.100: destination unreachable, communication administratively prohibited\""}},
        {"neighbour on the link", "neighbour 80", {"event 2 198.18.1.20:0 probe 2 hop 0 \"(time)\""}},
        {"trace route", "server 80 30 3",
         {"event 7 198.18.1.1:0 probe 0 hop 0 \"r1\"", "event 7 198.18.2.2:0 probe 0 hop 1 \"r2\"",
          "event 7 198.18.3.3:0 probe 0 hop 2 \"r3\"", "event 2 198.18.4.100:0 probe 0 hop 3 \"(time)\"",
          "event 8 198.18.4.100:0 probe 0 hop 3 \"198.18.4.100\""}},
        {"unknown name", "nosuch 80", {"failure \"Host not found: nosuch\""}},
        // The trace settings' advanced options travel to the helper.
        {"from the client's address", "198.18.4.100 80 source=198.18.1.10",
         {"event 2 198.18.4.100:0 probe 2 hop 0 \"(time)\""}},
        {"through the client's device", "198.18.4.100 81 source=c0", {"event 3 198.18.4.100:0 probe 2 hop 0 \"(time)\""}},
        {"through a device that does not reach it", "198.18.4.100 80 source=lo",
         {"event 4 0.0.0.0:0 probe 0 hop 0 \"NO ROUTE\"",
          "reason -1 -1 \"lo does not reach 198.18.4.100: a loopback device reaches only this machine's own addresses\""}},
        {"fast trace", "server 80 30 3 fast",
         {"event 7 198.18.3.3:0 probe 0 hop 2 \"r3\"", "event 2 198.18.4.100:0 probe 0 hop 3 \"(time)\""}},
        // The server drops port 82, so its hop waits a whole second per probe: the
        // stop asked after the first time-out ends the waiting probe at once, and
        // the stopped probe is no result.
        {"stop in a trace", "server 82 30 3 stop-at-timeout",
         {"event 0 0.0.0.0:0 probe 0 hop 3 \"*\"", "event 8 198.18.4.100:0 probe 0 hop 3 \"198.18.4.100\"",
          "failure \"\""}},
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
        EXPECT_FALSE(contains(userLines, "event 4 0.0.0.0:0 probe 0 hop 3 \"NO ROUTE\"")) << throughHelper.output;
    }
}

// Port tests in flight together through one session's helper give each the
// events a helper of its own gives it: two IPv4 ones and an IPv6 one; a
// dropping port, whose test runs long, beside an open one, both walking in
// the one helper at once.
TEST_F(ProbeHelperLab, TestsAtOnceThroughOneSessionGetWhatLoneHelpersGive) {
    for (const std::vector<std::string>& tests :
         {std::vector<std::string>{"198.18.4.100 80", "2001:db8:4::100 80", "198.18.4.100 81"},
          std::vector<std::string>{"198.18.4.100 82", "198.18.4.100 80"}})
        testsAtOnceThroughOneSession(tests);
}

void ProbeHelperLab::testsAtOnceThroughOneSession(const std::vector<std::string>& tests) {
    std::string args = "session " + helper_;
    for (const auto& t : tests) args += " " + t;
    const auto together = asUser(args);
    ASSERT_TRUE(ok(together)) << together.output;
    std::vector<std::vector<std::string>> byRun;
    for (const auto& line : lines(together.output)) {
        if (line.rfind("run ", 0) == 0) byRun.emplace_back();
        else if (!byRun.empty()) byRun.back().push_back(line);
    }
    EXPECT_TRUE(contains(lines(together.output), "helpers 1")) << together.output;
    ASSERT_EQ(byRun.size(), tests.size()) << together.output;
    for (std::size_t i = 0; i < tests.size(); ++i) {
        SCOPED_TRACE(tests[i]);
        const auto alone = asUser(helper_ + " " + tests[i]);
        ASSERT_TRUE(ok(alone)) << alone.output;
        auto aloneLines = lines(alone.output);
        aloneLines.erase(aloneLines.begin());  // its capabilities
        EXPECT_EQ(byRun[i], aloneLines) << together.output;
        EXPECT_EQ(byRun[i].back(), "failure \"\"");
    }
}

// Port tests of IPv6 servers in one list share the helper's one capture as
// IPv4 ones do: none is handed back for a helper of its own, the neighbour on
// the client's link (a next hop of its own, asked through that capture)
// included, and each server gets the lines it gets alone, times aside.
TEST_F(ProbeHelperLab, Ipv6ServersTestedTogetherShareOneCapture) {
    const std::vector<std::pair<std::string, std::uint32_t>> servers = {
        {"2001:db8:4::100", 80}, {"2001:db8:4::100", 81}, {"2001:db8:1::20", 80},
        {"2001:db8:4::100", 83}, {"2001:db8:2::2", 80}, {"2001:db8:4::100", 82}};
    // The helper's lines for the given servers as one batch, by server, with
    // the times (the fields after an event's kind and address) left out.
    const auto batch = [&](const std::vector<std::size_t>& which, std::vector<std::string>& other) {
        // Its input stays open until it says "done": an input that ends is a
        // front end gone, which stops every server.
        const std::string file = dir_ + "/batch-output";
        int requestFd = -1;
        const pid_t pid = startHelper(requestFd, file);
        if (pid <= 0) return std::vector<std::vector<std::string>>(which.size());
        std::string text = probe::encodeBatchHeader({static_cast<std::uint32_t>(which.size()),
                                                     static_cast<std::uint32_t>(which.size())}) + "\n";
        for (const std::size_t i : which)
            text += probe::encodeRequest(portTestRequest(servers[i].first, servers[i].second)) + "\n";
        (void)!::write(requestFd, text.data(), text.size());
        for (int step = 0; step < 1200 && !contains(lines(readFile(file)), "done"); ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::close(requestFd);
        ::waitpid(pid, nullptr, 0);
        text = readFile(file);
        std::vector<std::vector<std::string>> byServer(which.size());
        for (const std::string& line : lines(text)) {
            std::istringstream fields(line);
            std::string word, index, kind;
            fields >> word >> index;
            if (word != "server") {
                other.push_back(line);
                continue;
            }
            fields >> kind;
            std::string kept = kind;
            std::string field;
            // A reply's address and a problem's text stay; times go.
            if (fields >> field) kept += " " + field;
            if (kind == "hopProblem" && std::getline(fields, field)) kept += field;
            byServer.at(std::stoul(index)).push_back(kept);
        }
        return byServer;
    };
    std::vector<std::size_t> all(servers.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    std::vector<std::string> togetherOther;
    const auto together = batch(all, togetherOther);
    for (const std::string& line : togetherOther) EXPECT_NE(line.rfind("deferred ", 0), 0u) << line;
    EXPECT_TRUE(contains(togetherOther, "done")) << testing::PrintToString(togetherOther);
    for (std::size_t i = 0; i < servers.size(); ++i) {
        SCOPED_TRACE(servers[i].first + " " + std::to_string(servers[i].second));
        std::vector<std::string> aloneOther;
        const auto alone = batch({i}, aloneOther);
        EXPECT_EQ(together[i], alone[0]);
        EXPECT_FALSE(together[i].empty()) << testing::PrintToString(togetherOther);
    }
}

TEST_F(ProbeHelperLab, WithoutTheHelperTheUserCannotCapture) {
    // The capability belongs to the helper alone: in process, the same user meets
    // the capture failure, whose reason names the program that lacks cap_net_raw;
    // through the helper the same message travels up, naming the helper.
    const auto inProcess = asUser("in-process 198.18.4.100 80");
    ASSERT_TRUE(ok(inProcess)) << inProcess.output;
    const auto got = lines(inProcess.output);
    EXPECT_TRUE(contains(got, "event 4 0.0.0.0:0 probe 0 hop 0 \"WinPCap not initialized\"")) << inProcess.output;
    const auto reasonOf = [](const std::vector<std::string>& all) {
        for (const std::string& l : all)
            if (l.rfind("reason ", 0) == 0) return l;
        return std::string();
    };
    EXPECT_EQ(reasonOf(got).rfind("reason -1 -1 \"probe_lab_client lacks cap_net_raw, so it cannot capture on c0; "
                                  "give it the capability with: sudo setcap cap_net_raw+ep /",
                                  0),
              0u)
        << inProcess.output;

    // A copy without the capability: the same message, now from the helper.
    ASSERT_TRUE(ok(run("setcap -r " + helper_)));
    const auto throughHelper = asUser(helper_ + " 198.18.4.100 80");
    ASSERT_TRUE(ok(throughHelper)) << throughHelper.output;
    auto a = lines(inProcess.output), b = lines(throughHelper.output);
    EXPECT_EQ(reasonOf(b), "reason -1 -1 \"tolvane-probe lacks cap_net_raw, so it cannot capture on c0; give it the "
                           "capability with: sudo setcap cap_net_raw+ep " + helper_ + "\"");
    // The user is told the same reason the message carries.
    EXPECT_TRUE(contains(b, "notice " + reasonOf(b).substr(13))) << throughHelper.output;
    const auto withoutReason = [](std::vector<std::string> all) {
        std::erase_if(all, [](const std::string& l) { return l.rfind("reason ", 0) == 0 || l.rfind("notice ", 0) == 0; });
        return all;
    };
    EXPECT_EQ(withoutReason(b), withoutReason(a));
}

namespace {

const std::string kHelperNoCapability = "helper CapPrm 0000000000000000 CapEff 0000000000000000 CapAmb 0000000000000000";

}  // namespace

// Ten helpers at once toward one server and port: seven port tests and three
// traces at TTL 1 beside them. Each run gets only its own answers: the port
// tests only the server's SYN/ACKs, the traces only the first router's
// time-exceeded messages (a trace that took a port test's SYN/ACK for its own
// would show "Destination reached" at hop 1). While they probe, no helper holds
// a capability and the client's adapter was never switched to promiscuous mode.
TEST_F(ProbeHelperLab, TenRunsAtOnceEachGetOnlyTheirOwnAnswers) {
    const auto before = run("ip netns exec " + lab_ + "-c ip -d -o link show c0");
    ASSERT_TRUE(ok(before));
    ASSERT_NE(before.output.find(" promiscuity 0 "), std::string::npos) << before.output;

    constexpr int kRuns = 10;
    const auto isTrace = [](int i) { return i % 3 == 1; };  // runs 1, 4 and 7
    std::string command;
    for (int i = 0; i < kRuns; ++i)
        command += asUserCommand(helper_ + (isTrace(i) ? " 198.18.4.100 80 1 3" : " 198.18.4.100 80") + " watch") + " >" +
                   dir_ + "/run" + std::to_string(i) + " 2>&1 </dev/null & ";
    ASSERT_TRUE(ok(run(command + "wait")));

    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE("run " + std::to_string(i) + (isTrace(i) ? " (trace)" : " (port test)"));
        const std::string text = readFile(dir_ + "/run" + std::to_string(i));
        const auto got = lines(text);
        EXPECT_TRUE(contains(got, "failure \"\"")) << text;
        EXPECT_TRUE(contains(got, kHelperNoCapability)) << text;
        EXPECT_EQ(countStartingWith(got, "helper "), 1) << text;
        EXPECT_TRUE(contains(got, "promiscuity c0 0")) << text;
        if (isTrace(i)) {
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(contains(got, "event 1 198.18.1.1:0 probe " + std::to_string(k) + " hop 0 \"(time)\"")) << text;
            EXPECT_TRUE(contains(got, "event 7 198.18.1.1:0 probe 0 hop 0 \"r1\"")) << text;
            EXPECT_EQ(countStartingWith(got, "event 2 "), 0) << text;  // port open: "Destination reached"
            EXPECT_EQ(countStartingWith(got, "event 3 "), 0) << text;  // port closed
        } else {
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(contains(got, "event 2 198.18.4.100:0 probe " + std::to_string(k) + " hop 0 \"(time)\"")) << text;
            EXPECT_EQ(countStartingWith(got, "event 2 "), 3) << text;
            EXPECT_EQ(countStartingWith(got, "event 1 "), 0) << text;  // a router's answer to a trace's probe
            EXPECT_EQ(countStartingWith(got, "event 3 "), 0) << text;
        }
    }
}

// The front end resolves the name; a name that does not resolve ends the run
// before any helper is started (here: one that could not be started at all).
TEST_F(ProbeHelperLab, NamesAreResolvedBeforeAnyHelperStarts) {
    const std::string missing = dir_ + "/no-such-helper";
    const auto unknown = asUser(missing + " nosuch 80");
    ASSERT_TRUE(ok(unknown)) << unknown.output;
    EXPECT_EQ(lines(unknown.output),
              (std::vector<std::string>{kNoCapabilities, "failure \"Host not found: nosuch\""}));
    const auto known = asUser(missing + " server 80");
    ASSERT_TRUE(ok(known)) << known.output;
    EXPECT_TRUE(contains(lines(known.output),
                         "failure \"tolvane-probe could not be started (" + missing + "): No such file or directory\""))
        << known.output;
}

// 64 helpers of one user wait for their requests; the 65th is refused with its
// reason, which reaches the user as the run's failure; once they are gone the
// user runs again. Root's and other users' helpers do not count.
TEST_F(ProbeHelperLab, HelpersPerUserAreLimited) {
    const passwd* account = ::getpwnam(user_.c_str());
    ASSERT_NE(account, nullptr);
    const uid_t uid = account->pw_uid;

    struct Waiting {
        pid_t pid;
        int requestFd;  // the write end of its standard input; closing it ends the helper
    };
    std::vector<Waiting> waiting;
    const auto release = [&] {
        for (const auto& w : waiting) ::close(w.requestFd);
        for (const auto& w : waiting) ::waitpid(w.pid, nullptr, 0);
        waiting.clear();
    };
    for (std::size_t i = 0; i < probe::kMaxHelpersPerUser; ++i) {
        int requestFd = -1;
        const pid_t pid = startWaitingHelper(requestFd);
        if (pid < 0) {
            release();
            FAIL() << "setpriv could not be started";
        }
        waiting.push_back({pid, requestFd});
    }
    // Each is counted once it runs under the helper's name; all must be up first.
    std::size_t counted = 0;
    for (int step = 0; step < 600 && counted < probe::kMaxHelpersPerUser; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        counted = probe::countProcesses("/proc", probe::kHelperProcessName, uid);
    }
    if (counted != probe::kMaxHelpersPerUser) {
        release();
        FAIL() << "only " << counted << " helpers came up";
    }
    // Root's own helper is not the user's.
    const auto rootRun = run("ip netns exec " + lab_ + "-c " + client_ + " " + helper_ + " 198.18.4.100 81");
    const auto refused = asUser(helper_ + " 198.18.4.100 80");
    release();

    EXPECT_TRUE(contains(lines(rootRun.output), "event 3 198.18.4.100:0 probe 2 hop 0 \"(time)\"")) << rootRun.output;
    ASSERT_TRUE(ok(refused)) << refused.output;
    EXPECT_EQ(lines(refused.output),
              (std::vector<std::string>{kNoCapabilities,
                                        "failure \"tolvane-probe: too many helpers running for this user (64)\""}));
    const auto again = asUser(helper_ + " 198.18.4.100 80");
    EXPECT_TRUE(contains(lines(again.output), "event 2 198.18.4.100:0 probe 2 hop 0 \"(time)\"")) << again.output;
}

// What the host's adapters rule out is refused before any frame: by the helper,
// a source address that is not the host's own (it would send under another
// station's name) and a loopback source toward another host; by the front end
// already, the edges of the client's own subnet (198.18.1.0/24 on c0), which
// reach every station of the link or none.
TEST_F(ProbeHelperLab, RequestsTheHostsAdaptersRuleOutAreRefused) {
    const std::string byHelper = "tolvane-probe refused the request: ";
    const struct {
        const char* args;
        std::string failure;
    } cases[] = {
        {"198.18.4.100 80 source=198.18.1.20", byHelper + "the source address 198.18.1.20 is not one of this host's addresses"},
        {"198.18.4.100 80 source=127.0.0.2",
         byHelper + "the source address 127.0.0.2 is a loopback address, which only reaches this host"},
        {"198.18.1.0 80", "the destination 198.18.1.0 is the network address of the local subnet 198.18.1.0/24"},
        {"198.18.1.255 80", "the destination 198.18.1.255 is the broadcast address of the local subnet 198.18.1.0/24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto got = asUser(helper_ + " " + c.args);
        ASSERT_TRUE(ok(got)) << got.output;
        EXPECT_EQ(lines(got.output), (std::vector<std::string>{kNoCapabilities, "failure \"" + c.failure + "\""}));
    }
}

// While it waits for its request the helper holds CAP_NET_RAW only in its
// permitted set: nothing it does before the request is checked can use it. A
// front end that goes away ends it.
TEST_F(ProbeHelperLab, TheWaitingHelperHoldsNoCapabilityInEffect) {
    const uid_t uid = uidOf(user_);
    int requestFd = -1;
    const pid_t pid = startWaitingHelper(requestFd);
    ASSERT_GT(pid, 0);
    std::string capabilities;
    for (int step = 0; step < 600 && capabilities.empty(); ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // setpriv becomes the helper in the same process.
        capabilities = helperCapabilitiesOf("/proc/" + std::to_string(pid), uid);
    }
    ::close(requestFd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(capabilities, "CapPrm 0000000000002000 CapEff 0000000000000000 CapAmb 0000000000000000");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;  // no request: refused
}

// A session's helper, installed as it is (the user's own, with the file
// capability), opens its captures first and holds no capability at all while
// it waits for requests; a destination behind an adapter that appeared after
// that is handed back for a fresh helper, and one behind the client's own link
// still runs through the capture it opened.
TEST_F(ProbeHelperLab, ASessionHelperHoldsNoCapabilityWhileItReadsRequests) {
    const uid_t uid = uidOf(user_);
    const std::string output = dir_ + "/session-output";
    int requestFd = -1;
    const pid_t pid = startHelper(requestFd, output);
    ASSERT_GT(pid, 0);
    const std::string none = "CapPrm 0000000000000000 CapEff 0000000000000000 CapAmb 0000000000000000";
    std::string capabilities;
    ASSERT_EQ(::write(requestFd, "session\n", 8), 8);
    for (int step = 0; step < 600 && capabilities != none; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        capabilities = helperCapabilitiesOf("/proc/" + std::to_string(pid), uid);
    }
    EXPECT_EQ(capabilities, none);
    // An adapter of the client's that the helper's captures do not cover.
    const std::string in = "ip -n " + lab_ + "-c ";
    ASSERT_TRUE(ok(run(in + "link add x0 type veth peer name x1 && " + in + "link set x1 up && " + in +
                       "addr add 198.18.252.1/24 dev x0 && " + in + "link set x0 up 2>&1")));
    const std::string requests = "1 " + probe::encodeRequest(portTestRequest("198.18.252.7", 80)) + "\n2 " +
                                 probe::encodeRequest(portTestRequest("198.18.4.100", 80)) + "\n";
    ASSERT_EQ(::write(requestFd, requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
    for (int step = 0; step < 600 && !contains(lines(readFile(output)), "2 ended"); ++step)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(helperCapabilitiesOf("/proc/" + std::to_string(pid), uid), none);
    ::close(requestFd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto said = lines(readFile(output));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(contains(said, "1 deferred")) << readFile(output);
    EXPECT_EQ(countStartingWith(said, "1 "), 2) << "handed back untested:\n" << readFile(output);
    EXPECT_TRUE(contains(said, "2 traceFinished 198.18.4.100:80")) << readFile(output);
    EXPECT_EQ(countStartingWith(said, "2 destinationReply 198.18.4.100:0 "), 3) << readFile(output);
}

// The order in the real helper: by the time its first SYN is on the server's
// wire, every capability is gone, permitted ones too. The sniffer in the
// server's namespace sees the SYN; the probe toward the dropped port then waits
// for its answer, so the helper is still there to be looked at.
TEST_F(ProbeHelperLab, EveryCapabilityIsGoneWhenTheFirstProbeIsOnTheWire) {
    const uid_t uid = uidOf(user_);
    const std::string sniffer = synSniffer(lab_, 82, 1);
    FILE* seen = ::popen(sniffer.c_str(), "r");
    ASSERT_NE(seen, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, seen), nullptr);
    ASSERT_STREQ(line, "ready\n");
    CommandResult probed;
    std::thread helper([&] { probed = asUser(helper_ + " 198.18.4.100 82"); });
    const bool synSeen = std::fgets(line, sizeof line, seen) != nullptr && std::string(line).rfind("syn ", 0) == 0;
    const std::string atFirstSyn = helperCapabilities(uid);
    helper.join();
    ::pclose(seen);
    ASSERT_TRUE(synSeen);
    EXPECT_EQ(atFirstSyn, "CapPrm 0000000000000000 CapEff 0000000000000000 CapAmb 0000000000000000");
    EXPECT_TRUE(contains(lines(probed.output), "event 0 0.0.0.0:0 probe 2 hop 0 \"*\"")) << probed.output;
}

// The probes' source ports stay outside the ephemeral range of the helper's own
// network namespace, read as the run starts: narrowed here to 1024..40000, the
// probes leave from above it.
TEST_F(ProbeHelperLab, ProbesLeaveFromPortsOutsideTheEphemeralRange) {
    ASSERT_TRUE(ok(run("ip netns exec " + lab_ + "-c sysctl -q -w net.ipv4.ip_local_port_range='1024 40000'")));
    FILE* seen = ::popen(synSniffer(lab_, 80, 3).c_str(), "r");
    ASSERT_NE(seen, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, seen), nullptr);
    ASSERT_STREQ(line, "ready\n");
    const auto probed = asUser(helper_ + " 198.18.4.100 80");
    std::vector<int> ports;
    while (ports.size() < 3 && std::fgets(line, sizeof line, seen) != nullptr) ports.push_back(std::atoi(line + 4));
    ::pclose(seen);
    EXPECT_TRUE(contains(lines(probed.output), "event 2 198.18.4.100:0 probe 2 hop 0 \"(time)\"")) << probed.output;
    ASSERT_EQ(ports.size(), 3u);
    for (const int port : ports) {
        EXPECT_GT(port, 40000);
        EXPECT_LE(port, 65535);
    }
}
