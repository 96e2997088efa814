#include "cli/HistoryFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "net/TextHelpers.h"
#include "results/JsonWriter.h"

namespace cli {

std::string utcTimeText(std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    return formatString("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                        utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
}

std::string historyLine(const HistoryRound& r) {
    std::string line = "{\"schema\": " + std::to_string(results::kJsonSchemaVersion) +
                       ", \"kind\": \"tolvane-watch-round\", \"round\": " + std::to_string(r.round) +
                       ", \"started\": \"" + utcTimeText(r.started) + "\", \"ended\": \"" + utcTimeText(r.ended) +
                       "\", \"list\": " + results::JsonWriter::quoted(r.list) +
                       ", \"stopped\": " + (r.stopped ? "true" : "false");
    if (r.servers) line += ", \"servers\": " + *r.servers;
    if (r.traces) line += ", \"traces\": " + *r.traces;
    return line + "}\n";
}

std::optional<std::string> appendWhole(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return std::string(std::strerror(errno));
    ssize_t written;
    do written = ::write(fd, line.data(), line.size());
    while (written < 0 && errno == EINTR);
    std::optional<std::string> problem;
    if (written < 0) problem = std::strerror(errno);
    else if (static_cast<std::size_t>(written) != line.size()) problem = "only part of the round was written";
    if (::close(fd) != 0 && !problem) problem = std::strerror(errno);
    return problem;
}

}  // namespace cli
