#include "bench/lab/DelayBench.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/lab/Processes.h"

namespace labbench {

namespace {

std::string readFile(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

struct WireProbe {
    double synUs = -1;
    double answerUs = -1;
};

// tshark's lines "epoch<TAB>source<TAB>flags<TAB>seq<TAB>ack": SYNs from us and
// the answers that acknowledge them, in the SYNs' order.
std::vector<WireProbe> wireProbes(const std::string& lines, const std::string& server) {
    std::vector<WireProbe> probes;
    std::map<unsigned long long, std::size_t> bySeq;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string epoch, source, flags, seq, ack;
        if (!std::getline(f, epoch, '\t') || !std::getline(f, source, '\t') || !std::getline(f, flags, '\t') ||
            !std::getline(f, seq, '\t') || !std::getline(f, ack, '\t'))
            continue;
        const double us = std::stod(epoch) * 1e6;
        const unsigned long bits = std::stoul(flags, nullptr, 16);
        if (source != server && (bits & 0x12) == 0x02) {
            bySeq[std::stoull(seq)] = probes.size();
            probes.push_back({us, -1});
        } else if (source == server) {
            const auto it = bySeq.find(std::stoull(ack) - 1);
            if (it != bySeq.end() && probes[it->second].answerUs < 0) probes[it->second].answerUs = us;
        }
    }
    return probes;
}

std::vector<double> reportedUs(const std::string& json) {
    std::vector<double> out;
    static const std::regex rtt(R"re("rtt_us": (\d+))re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), rtt); it != std::sregex_iterator(); ++it)
        out.push_back(std::stod((*it)[1]));
    return out;
}

}  // namespace

void delayTable(const std::string& cli, const std::string& adapter, const std::string& server, int port) {
    char dir[] = "/tmp/tolvane-delay-XXXXXX";
    if (!mkdtemp(dir)) std::exit(1);
    const std::string out = std::string(dir) + "/wire", err = std::string(dir) + "/err";
    const std::string filter = "tcp port " + std::to_string(port);
    Program shark = start({"sh", "-c",
                           "exec tshark -i " + adapter + " -l -n -f '" + filter +
                               "' -T fields -e frame.time_epoch -e ip.src -e tcp.flags -e tcp.seq_raw -e tcp.ack_raw >" +
                               out + " 2>" + err});
    for (int i = 0; i < 500 && readFile(err).find("Capturing on") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // Three port tests of three probes each; every probe has its rtt_us in the JSON.
    std::string reportedJson;
    for (int i = 0; i < 3; ++i) {
        Program test = start({cli, "test", server + ":" + std::to_string(port), "--json"});
        finish(test);
        reportedJson += test.output;
    }
    Program peer = start({"tcptraceroute", "-n", "-q", "3", "-w", "1", server, std::to_string(port)});
    finish(peer);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    finish(shark, SIGINT);

    const std::vector<double> reported = reportedUs(reportedJson);
    const std::vector<WireProbe> wire = wireProbes(readFile(out), server);
    std::printf("\n10. Round trips on a link with 20 ms added (wirefilter, 10 ms each way): tolvane-cli test %s:%d\n"
                "    three times (through the helper), rtt_us against tshark's wire time stamps of the same probes (ms)\n",
                server.c_str(), port);
    std::printf("    probe   rtt_us     wire      difference\n");
    Stats diffs;
    double worst = 0;
    // tolvane's probes come first on the wire; tcptraceroute's follow.
    for (std::size_t k = 0; k < reported.size() && k < wire.size(); ++k) {
        if (wire[k].answerUs < 0) continue;
        const double w = wire[k].answerUs - wire[k].synUs;
        const double d = reported[k] - w;
        diffs.add(std::fabs(d) / 1000.0);
        worst = std::max(worst, std::fabs(d));
        std::printf("    %5zu  %8.3f  %8.3f  %+8.3f\n", k, reported[k] / 1000.0, w / 1000.0, d / 1000.0);
    }
    std::printf("    |difference| %s; largest %.3f ms (target 0.1 ms)\n", diffs.text().c_str(), worst / 1000.0);
    std::string times;
    static const std::regex ms(R"re(([0-9.]+) ms)re");
    for (auto it = std::sregex_iterator(peer.output.begin(), peer.output.end(), ms); it != std::sregex_iterator(); ++it)
        times += (*it)[1].str() + " ";
    std::printf("    tcptraceroute on the same link: %s(ms)\n", times.c_str());
    std::remove(out.c_str());
    std::remove(err.c_str());
    rmdir(dir);
}

}  // namespace labbench
