#include "cli/OptionChecks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "cli/CliArguments.h"
#include "cli/TargetText.h"

namespace cli {

namespace {

// 100 as "0.1", 10000 as "10".
std::string secondsText(int ms) {
    std::string text = std::to_string(ms / 1000);
    if (const int rest = ms % 1000; rest != 0) {
        std::string fraction = std::to_string(1000 + rest).substr(1);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text;
}

}  // namespace

std::string rangeProblem(const std::string& text, const traceSettings::Setting& setting) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    const bool integer = !text.empty() && end && *end == '\0' && errno == 0 &&
                         text.find_first_of(" \t\n") == std::string::npos;
    if (!integer) return "Enter an integer.";
    if (!setting.contains(value))
        return "Enter an integer between " + std::to_string(setting.range.min) + " and " +
               std::to_string(setting.range.max) + ".";
    return {};
}

std::optional<int> secondsToMs(const std::string& text) {
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    const auto digits = [](const std::string& t) {
        return std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    };
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if (!digits(whole) || !digits(fraction) || whole.size() > 6) return std::nullopt;
    long long ms = whole.empty() ? 0 : std::stoll(whole) * 1000;
    const std::string thousandths = (fraction + "000").substr(0, 3);
    ms += std::stoll(thousandths);
    if (fraction.size() > 3 && fraction[3] >= '5') ++ms;
    return static_cast<int>(ms);
}

CLI::Validator secondsCheck() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const std::optional<int> ms = secondsToMs(text);
            const traceSettings::Range range = traceSettings::kProbeWaitMs.range;
            if (!ms || !range.contains(*ms))
                return "Enter a number of seconds between " + secondsText(range.min) + " and " +
                       secondsText(range.max) + ".";
            return {};
        },
        "");
}

std::string joinedTarget(const std::string& host, const std::string& port, const std::string& from) {
    const Target t = splitTarget(host);
    if (!t.portText.empty())
        throw UsageError("'" + host + "' names its port already; " + from + " goes with a bare host");
    const std::string bare = t.host.find(':') == std::string::npos ? t.host : "[" + t.host + "]";
    return bare + ":" + port;
}

CLI::Validator settingCheck(const traceSettings::Setting& setting) {
    // No description: the option's help already names the range.
    return CLI::Validator([&setting](std::string& text) { return rangeProblem(text, setting); }, "");
}

bool isNumber(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool mayBeHostPort(const std::string& host, const std::string& word) {
    return splitTarget(host).portText.empty() && !word.empty() && word.find_first_of(".:[]") == std::string::npos;
}

std::string plainMessage(const std::string& text) {
    const std::string overridden = " was given a disallowed flag override";
    if (text.size() > overridden.size() && text.ends_with(overridden))
        return "--" + text.substr(0, text.size() - overridden.size()) + " takes no value";
    if (const auto colon = text.find(": "); text.starts_with("--") && colon != std::string::npos &&
                                            text.find(" missing", colon) != std::string::npos)
        return text.substr(0, colon) + ": a value is missing";
    return text;
}

}  // namespace cli
