#include "cli/AlertCommands.h"

#include <cstring>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace cli {

std::string AlertCommands::run(const AlertEvent& event) {
    reap();
    if (running_.size() >= kMaxRunning)
        return std::to_string(running_.size()) + " alert commands are still running";
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TOLVANE_", 8) != 0) environment.emplace_back(*e);
    environment.push_back("TOLVANE_EVENT=" + event.event);
    environment.push_back("TOLVANE_TARGET=" + event.target);
    environment.push_back("TOLVANE_VALUE=" + event.value);
    environment.push_back("TOLVANE_ROUND=" + std::to_string(event.round));
    environment.push_back("TOLVANE_RULE=" + event.rule);
    environment.push_back("TOLVANE_PREVIOUS=" + event.previous);
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (std::string& t : texts) out.push_back(t.data());
        out.push_back(nullptr);
        return out;
    };
    std::vector<std::string> words = words_;
    std::vector<char*> argv = pointers(words), envp = pointers(environment);
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
    if (error != 0) return words_.front() + ": " + std::strerror(error);
    running_.push_back(pid);
    return {};
}

void AlertCommands::reap() {
    std::erase_if(running_, [](pid_t pid) {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) != 0;
    });
}

}  // namespace cli
