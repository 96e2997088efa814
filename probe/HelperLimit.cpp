#include "probe/HelperLimit.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "net/TextHelpers.h"

namespace probe {
namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

bool allDigits(const char* text) {
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// One process's status file: "Name:\t...", "State:\tZ (zombie)", "Uid:\treal effective saved fs".
bool isLiveProcessOf(const std::string& statusPath, std::string_view name, uid_t realUid) {
    std::ifstream status(statusPath);
    std::string line;
    bool nameMatches = false, live = false, uidMatches = false;
    while (std::getline(status, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string_view key = std::string_view(line).substr(0, tab);
        const std::string_view value = std::string_view(line).substr(tab + 1);
        if (key == "Name:") nameMatches = value == name;
        if (key == "State:") live = !value.empty() && value[0] != 'Z' && value[0] != 'X';
        if (key == "Uid:") {
            uidMatches = value.substr(0, value.find('\t')) == std::to_string(realUid);
            break;  // Name and State come before Uid
        }
    }
    return nameMatches && live && uidMatches;
}

}  // namespace

std::size_t countProcesses(const std::string& procRoot, std::string_view name, uid_t realUid) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(procRoot.c_str()));
    if (!dir) return 0;
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!allDigits(entry->d_name)) continue;
        count += isLiveProcessOf(procRoot + "/" + entry->d_name + "/status", name, realUid);
    }
    return count;
}

std::optional<std::string> helperLimitProblem() {
    if (::prctl(PR_SET_NAME, kHelperProcessName, 0, 0, 0) != 0)
        return formatString("tolvane-probe: cannot name itself: %s", std::strerror(errno));
    const std::size_t running = countProcesses("/proc", kHelperProcessName, ::getuid());
    // It always sees itself; none at all means /proc cannot be read, and the limit would not hold.
    if (running == 0) return std::string("tolvane-probe: cannot count the helpers running for this user (/proc)");
    if (running > kMaxHelpersPerUser)
        return formatString("tolvane-probe: too many helpers running for this user (%zu)", kMaxHelpersPerUser);
    return std::nullopt;
}

}  // namespace probe
