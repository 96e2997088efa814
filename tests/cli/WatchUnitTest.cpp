// The watcher's pieces without the lab: its alert rules on recorded rounds,
// the metrics page's text and its HTTP server on loopback, the history line,
// the alert command's start, and the options it refuses.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cli/AlertCommands.h"
#include "cli/AlertRules.h"
#include "cli/CliArguments.h"
#include "cli/HistoryFile.h"
#include "cli/MetricsServer.h"
#include "cli/MetricsText.h"
#include "cli/WatchPlan.h"
#include "cli/WatchRound.h"

namespace {

using namespace cli;

// A round where each target has the given loss (percent), verdict and path.
struct Recorded {
    double lossPercent;
    const char* verdict;
    std::vector<std::string> hops;
};

RoundReadings roundOf(const Recorded& r) {
    RoundReadings readings;
    TargetReading t;
    t.target = "web";
    t.address = "198.18.4.2";
    t.port = 80;
    t.verdict = r.verdict;
    t.reason = t.verdict == std::string("open") ? "" : "timeout";
    t.loss = r.lossPercent / 100;
    t.rttMean = 0.02;
    readings.targets.push_back(t);
    PathReading p;
    p.target = "web";
    p.address = "198.18.4.2";
    p.port = 80;
    for (const std::string& a : r.hops) p.hops.push_back({a == "*" ? "" : a, 0.01, 0, false});
    readings.paths.push_back(p);
    return readings;
}

// The rounds in which rule fires, and with what value.
std::vector<std::pair<int, std::string>> firings(const std::string& rule, const std::vector<Recorded>& rounds) {
    AlertRules rules({rule});
    std::vector<std::pair<int, std::string>> fired;
    for (std::size_t i = 0; i < rounds.size(); ++i)
        for (const AlertEvent& e : rules.observe(int(i + 1), roundOf(rounds[i]))) fired.emplace_back(e.round, e.value);
    return fired;
}

TEST(AlertRule, FiresOncePerEventAndAgainOnlyAfterItCleared) {
    const std::vector<std::string> a{"10.0.0.1", "198.18.4.2"}, b{"10.0.0.9", "198.18.4.2"};
    const std::vector<Recorded> rounds{
        {0, "open", a}, {10, "open", a}, {10, "open", a}, {10, "closed", b}, {10, "closed", b},
        {0, "open", b}, {10, "open", a}, {10, "open", a}, {10, "open", a},
    };
    using Fired = std::vector<std::pair<int, std::string>>;
    // Three lossy rounds in a row fire once; round 6 clears it, 7-9 fire again.
    EXPECT_EQ(firings("loss>5% for 3", rounds), (Fired{{4, "10"}, {9, "10"}}));
    EXPECT_EQ(firings("loss>5%", rounds), (Fired{{2, "10"}, {7, "10"}}));
    EXPECT_EQ(firings("loss > 10%", rounds), Fired{});  // above, not at
    EXPECT_EQ(firings("path-change", rounds), (Fired{{4, "10.0.0.9 198.18.4.2"}, {7, "10.0.0.1 198.18.4.2"}}));
    EXPECT_EQ(firings("verdict-change", rounds), (Fired{{4, "closed"}, {6, "open"}}));
    EXPECT_EQ(firings("rtt>10ms for 2", rounds), (Fired{{2, "20"}}));
}

TEST(AlertRule, BadRulesAreRefusedWithTheirText) {
    for (const char* bad : {"loss>5", "loss>5% for 0", "loss>5% for x", "loss>5%for 3", "loss>abc%", "loss>100%",
                            "rtt>5%", "rtt>-1ms", "jitter>5ms", "path-changes", "", "loss<5%", "loss>5% for 3 rounds"}) {
        try {
            parseAlertRule(bad);
            ADD_FAILURE() << "accepted: '" << bad << "'";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("'") + bad + "'"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(parseAlertRule("loss>2.5% for 3").rounds, 3);
    EXPECT_DOUBLE_EQ(parseAlertRule("loss>2.5% for 3").limit, 2.5);
}

TEST(WatchOptions, ListenAddressesAndCommandWords) {
    const struct {
        const char* text;
        const char* address;
        int port;
    } good[] = {{"9100", "127.0.0.1", 9100}, {"0.0.0.0:9100", "0.0.0.0", 9100}, {"[::1]:80", "::1", 80},
                {"127.0.0.1:0", "127.0.0.1", 0}};
    for (const auto& c : good) {
        const ListenAddress l = parseListenAddress(c.text);
        EXPECT_EQ(l.address, c.address) << c.text;
        EXPECT_EQ(l.port, c.port) << c.text;
    }
    for (const char* bad : {"", ":9100", "localhost:9100", "1.2.3.4:65536", "::1:80", "[::1]", "1.2.3.4:x", "-1"})
        EXPECT_THROW(parseListenAddress(bad), UsageError) << bad;
    EXPECT_EQ(splitCommandWords("notify  'a b' \"c\"d"), (std::vector<std::string>{"notify", "a b", "cd"}));
    EXPECT_THROW(splitCommandWords("notify 'a"), UsageError);
    EXPECT_THROW(splitCommandWords("  "), UsageError);
}

TEST(WatchOptions, TheCommandLineRefusesWhatWatchCannotDo) {
    const auto refused = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"watch", "l.srt"});
        EXPECT_THROW(parseArguments(args), UsageError) << args[2];
    };
    refused({"--interval", "0"});
    refused({"--interval", "86401"});
    refused({"--interval", "1.5"});
    refused({"--rounds", "0"});
    refused({"--listen", "localhost:9100"});
    refused({"--on", "loss>5%"});             // no --exec
    refused({"--exec", "true"});              // no --on
    refused({"--on", "loss", "--exec", "true"});
    refused({"--max-hops", "5"});             // without --trace
    refused({"--trace", "--quick"});          // quick goes with the test
    const CliArguments a = parseArguments({"watch", "l.srt", "--trace", "--test", "--interval", "10", "--rounds", "3",
                                           "--on", "path-change", "--on", "loss>5% for 3", "--exec", "notify me"});
    EXPECT_EQ(a.kind, CommandKind::Watch);
    EXPECT_TRUE(a.run && a.trace);
    EXPECT_EQ(a.watchPlan.intervalSeconds, 10);
    EXPECT_EQ(a.watchPlan.rounds, 3);
    EXPECT_EQ(a.watchPlan.rules.size(), 2u);
    EXPECT_EQ(a.watchPlan.command, (std::vector<std::string>{"notify", "me"}));
    EXPECT_TRUE(parseArguments({"watch", "l.srt"}).run);  // the port test by default
}

// A sample line of the text exposition format: name, {label="value",...}, a blank, the value.
bool isSample(const std::string& line) {
    std::size_t at = 0;
    const auto name = [&](bool colons) {
        const std::size_t from = at;
        while (at < line.size() && (std::isalpha(static_cast<unsigned char>(line[at])) || line[at] == '_' ||
                                    (colons && line[at] == ':') ||
                                    (at > from && std::isdigit(static_cast<unsigned char>(line[at])))))
            ++at;
        return at > from;
    };
    if (!name(true)) return false;
    if (at < line.size() && line[at] == '{') {
        for (++at; at < line.size() && line[at] != '}';) {
            if (!name(false) || line.compare(at, 2, "=\"") != 0) return false;
            for (at += 2; at < line.size() && line[at] != '"'; ++at) {
                if (line[at] == '\n') return false;
                if (line[at] == '\\' && (++at >= line.size() || std::string("\\\"n").find(line[at]) == std::string::npos))
                    return false;
            }
            if (at++ >= line.size()) return false;
            if (at < line.size() && line[at] == ',') ++at;
        }
        if (at++ >= line.size()) return false;
    }
    if (at >= line.size() || line[at++] != ' ') return false;
    const std::string value = line.substr(at);
    if (value == "NaN" || value == "+Inf" || value == "-Inf") return true;
    char* end = nullptr;
    std::strtod(value.c_str(), &end);
    return !value.empty() && !std::isspace(static_cast<unsigned char>(value[0])) && *end == '\0';
}

void expectExposition(const std::string& text) {
    std::istringstream in(text);
    std::set<std::string> typed;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# TYPE ", 0) == 0) typed.insert(line.substr(7, line.find(' ', 7) - 7));
        if (line.empty() || line[0] == '#') continue;
        EXPECT_TRUE(isSample(line)) << line;
        EXPECT_TRUE(typed.count(line.substr(0, line.find_first_of("{ ")))) << "no # TYPE before: " << line;
    }
}

TEST(WatchMetrics, TheSampleCheckRefusesBrokenLines) {
    for (const char* good : {"a 1", "a_total{x=\"1\",y=\"q\\\"\\n\"} 0.5", "b{} 2e-3", "c NaN"})
        EXPECT_TRUE(isSample(good)) << good;
    for (const char* bad : {"a", "1a 1", "a{x=1} 1", "a{x=\"1} 1", "a{x=\"\\q\"} 1", "a 1x", "a  1"})
        EXPECT_FALSE(isSample(bad)) << bad;
}

TEST(WatchMetrics, CountersAndLabelsFollowTheRounds) {
    WatchMetrics metrics;
    const std::vector<std::string> a{"10.0.0.1", "*", "198.18.4.2"}, b{"10.0.0.9", "*", "198.18.4.2"};
    for (const Recorded& r : {Recorded{0, "open", a}, Recorded{50, "filtered", a}, Recorded{50, "filtered", b}})
        metrics.addRound(roundOf(r), 1.5);
    RoundReadings odd = roundOf({0, "open", a});
    odd.targets[0].target = "a \"quoted\\\" name\nwith a line";
    metrics.addRound(odd, 0.25);
    const std::string text = metrics.text();
    expectExposition(text);
    EXPECT_NE(text.find("tolvane_watch_rounds_total 4\n"), std::string::npos);
    EXPECT_NE(text.find("tolvane_watch_round_duration_seconds 0.25\n"), std::string::npos);
    EXPECT_NE(text.find("tolvane_target_failures_total{target=\"web\",address=\"198.18.4.2\",port=\"80\",reason=\"timeout\"} 2\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("tolvane_path_changes_total{target=\"web\",address=\"198.18.4.2\",port=\"80\"} 2\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("target=\"a \\\"quoted\\\\\\\" name\\nwith a line\""), std::string::npos) << text;
    EXPECT_NE(text.find("tolvane_hop_loss_ratio{target=\"web\",port=\"80\",hop=\"2\",address=\"\"} 0\n"), std::string::npos);
    EXPECT_NE(pathHash(roundOf({0, "open", a}).paths[0]), pathHash(roundOf({0, "open", b}).paths[0]));
#ifdef TOLVANE_PROMTOOL
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/metrics.txt";
    std::ofstream(file) << text;
    EXPECT_EQ(std::system((std::string(TOLVANE_PROMTOOL) + " check metrics < " + file).c_str()), 0);
#endif
}

TEST(MetricsRequest, OnlyAPlainGetOfMetricsIsAnswered) {
    const struct {
        const char* request;
        int status;
    } cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n", 200},
        {"GET /metrics HTTP/1.0\r\n", 200},
        {"GET /metrics HTTP/1.1\r\nContent-Length: 0\r\n", 200},
        {"POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n", 400},  // a body
        {"POST /metrics HTTP/1.1\r\n", 405},
        {"HEAD /metrics HTTP/1.1\r\n", 405},
        {"GET / HTTP/1.1\r\n", 404},
        {"GET /metrics?x=1 HTTP/1.1\r\n", 404},
        {"GET /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", 400},
        {"GET /metrics\r\n", 400},
        {"GET  /metrics HTTP/1.1\r\n", 400},
        {"GET /metrics HTTP/2\r\n", 400},
        {"GET /metrics HTTP/1.1\r\nno colon here\r\n", 400},
        {"G(T /metrics HTTP/1.1\r\n", 400},
    };
    for (const auto& c : cases) EXPECT_EQ(metricsRequestStatus(c.request, true), c.status) << c.request;
}

// One connection to the server: what it answers to bytes (read until it closes).
std::string exchange(std::uint16_t port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return "connect failed";
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, std::size_t(n));
    ::close(fd);
    return answer;
}

TEST(MetricsServer, ServesThePageAndRefusesTheRestOnLoopback) {
    MetricsServer server;
    ASSERT_EQ(server.start({"127.0.0.1", 0}), std::nullopt);
    server.publish("tolvane_watch_rounds_total 7\n");
    const std::string page = exchange(server.port(), "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
    EXPECT_NE(page.find("text/plain; version=0.0.4"), std::string::npos);
    EXPECT_NE(page.find("\r\n\r\ntolvane_watch_rounds_total 7\n"), std::string::npos);
    EXPECT_EQ(exchange(server.port(), "POST /metrics HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 405", 0), 0u);
    EXPECT_EQ(exchange(server.port(), "GET /secrets HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(exchange(server.port(), "\x01\x02 nonsense\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);
    // Over-long headers are cut off at the limit, not read to their end.
    const std::string longHeader = "GET /metrics HTTP/1.1\r\nX: " + std::string(MetricsServer::kMaxRequestBytes, 'a');
    EXPECT_EQ(exchange(server.port(), longHeader).rfind("HTTP/1.1 400", 0), 0u);
    // The page is served while a slow client still holds its connection open.
    const int slow = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ::send(slow, "GET /met", 8, MSG_NOSIGNAL);
    EXPECT_EQ(exchange(server.port(), "GET /metrics HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
    ::close(slow);
    server.stop();
}

TEST(History, ALineIsOneObjectWrittenWhole) {
    HistoryRound r;
    r.round = 2;
    r.started = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798214400123));
    r.ended = r.started + std::chrono::milliseconds(1500);
    r.list = "lists/a \"b\".srt";
    r.servers = oneLine("[{\"name\": \"a\"},\n{\"name\": \"b\\nc\"}]\n");
    const std::string line = historyLine(r);
    EXPECT_EQ(line, "{\"schema\": 1, \"kind\": \"tolvane-watch-round\", \"round\": 2, \"started\": "
                    "\"2026-12-25T16:00:00.123Z\", \"ended\": \"2026-12-25T16:00:01.623Z\", \"list\": "
                    "\"lists/a \\\"b\\\".srt\", \"stopped\": false, \"servers\": [{\"name\": \"a\"},{\"name\": "
                    "\"b\\nc\"}]}\n");
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/h.jsonl";
    EXPECT_EQ(appendWhole(file, line), std::nullopt);
    EXPECT_EQ(appendWhole(file, line), std::nullopt);
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(), line + line);
    EXPECT_NE(appendWhole(dir.path().toStdString() + "/missing/h.jsonl", line), std::nullopt);
    EXPECT_NE(appendWhole("/dev/full", line), std::nullopt);
}

TEST(AlertCommand, RunsWithTheEventInItsEnvironmentAndIsReapedAside) {
    QTemporaryDir dir;
    const std::string out = dir.path().toStdString() + "/event";
    AlertCommands commands({"/bin/sh", "-c", "echo \"$TOLVANE_EVENT $TOLVANE_TARGET $TOLVANE_VALUE $TOLVANE_ROUND\" > " + out});
    ASSERT_EQ(commands.run({"loss", "loss>5%", "web", "12.5", "", 3}), "");
    for (int i = 0; i < 500 && commands.running() > 0; ++i) {
        poll(nullptr, 0, 10);
        commands.reap();
    }
    EXPECT_EQ(commands.running(), 0u);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "loss web 12.5 3");
    // No more than kMaxRunning at once; a missing program is said, not fatal.
    AlertCommands sleepers({"sleep", "1"});
    for (std::size_t i = 0; i < AlertCommands::kMaxRunning; ++i) EXPECT_EQ(sleepers.run({}), "");
    EXPECT_NE(sleepers.run({}), "");
    EXPECT_NE(AlertCommands({"/nonexistent/notify"}).run({}), "");
    for (int i = 0; i < 1000 && sleepers.running() > 0; ++i) {  // the test leaves none behind
        poll(nullptr, 0, 10);
        sleepers.reap();
    }
    EXPECT_EQ(sleepers.running(), 0u);
}

}  // namespace
