#include "Lab.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

std::string capture(const std::string& command, int* exitCode) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::array<char, 4096> chunk;
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), n);
    const int status = ::pclose(pipe);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return out;
}

std::string script() { return std::string("bash '") + TOLVANE_LAB_SCRIPT + "'"; }

}  // namespace

Lab& Lab::shared() {
    static Lab lab;
    return lab;
}

// Labs of this program are named "pl<pid>"; one whose program died without
// removing it is removed here.
static void removeOrphanedLabs() {
    std::istringstream list(capture("ip netns list 2>/dev/null", nullptr));
    std::string line;
    while (std::getline(list, line)) {
        const std::string ns = line.substr(0, line.find(' '));
        if (ns.size() < 5 || ns.rfind("pl", 0) != 0 || ns.compare(ns.size() - 2, 2, "-c") != 0) continue;
        const std::string digits = ns.substr(2, ns.size() - 4);
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::strtol(digits.c_str(), nullptr, 10);
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        capture(script() + " down pl" + digits + " 2>&1", nullptr);
    }
}

Lab::Lab() : name_("pl" + std::to_string(::getpid())) {
    removeOrphanedLabs();
    int rc = 0;
    const std::string out = capture(script() + " up " + name_ + " 2>&1", &rc);
    if (rc != 0) {
        capture(script() + " down " + name_ + " 2>&1", nullptr);
        throw std::runtime_error("lab up failed: " + out);
    }
    up_ = true;
}

Lab::~Lab() {
    if (up_) capture(script() + " down " + name_ + " 2>&1", nullptr);
}

// The whole command line, pipes, lists and redirections included, runs in the
// node: a "a && b" handed to ip netns exec bare would run b on the host.
std::string Lab::run(const std::string& node, const std::string& command, int* exitCode) const {
    std::string quoted = "'";
    for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    return capture("ip netns exec " + name_ + "-" + node + " sh -c " + quoted, exitCode);
}

std::string Lab::tool(const std::string& arguments, int* exitCode) const {
    return run("c", std::string("'") + TOLVANE_LAB_TOOL + "' " + arguments, exitCode);
}

std::string Lab::macOf(const std::string& node, const std::string& interface) const {
    std::string mac = run(node, "cat /sys/class/net/" + interface + "/address");
    while (!mac.empty() && (mac.back() == '\n' || mac.back() == ' ')) mac.pop_back();
    return mac;
}

std::vector<std::vector<std::string>> tabLines(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        lines.push_back(std::move(fields));
    }
    return lines;
}
