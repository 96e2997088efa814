// Port texts as users type them and as saved rows hold them: one rule for the
// dialog, the saved rows and tolvane-cli. A text that names no port is refused.
#include <gtest/gtest.h>

#include <map>

#include "results/PortText.h"

namespace {

results::CatalogueLookup tableOf(std::map<std::string, std::string> entries) {
    return [entries = std::move(entries)](const std::string& key) -> std::optional<std::string> {
        auto it = entries.find(key);
        if (it == entries.end()) return std::nullopt;
        return it->second;
    };
}

// The catalogue's keys are lower case, as the well-known list holds them; one
// upper-case key shows that keys of either case are found.
const results::CatalogueLookup kNameToPort =
    tableOf({{"lab-svc", "4711"}, {"LABUPPER", "4712"}, {"big", "70000"}, {"zero", "0"}});

constexpr std::optional<std::uint16_t> kRefused = std::nullopt;

TEST(PortText, FromEntry) {
    const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> table = {
        {"", 80},  // an empty port field means port 80
        {"   ", 80},
        {"8080", 8080},
        {"  443 ", 443},
        {"00022", 22},
        {"65535", 65535},
        {"0", kRefused},
        {"65536", kRefused},
        {"70000", kRefused},
        {"4294967376", kRefused},  // 2^32 + 80 must not wrap to 80
        {"-1", kRefused},
        {"+80", kRefused},
        {"80abc", kRefused},
        {"abc", kRefused},
        {"https", 443},  // the system's service database, any case
        {"HTTPS", 443},
        {"Ssh", 22},
        {"lab-svc", 4711},  // then the catalogue, any case
        {"LAB-SVC", 4711},
        {"labupper", 4712},
        {"big", kRefused},   // a catalogue value that is no port
        {"zero", kRefused},
        {"https   [ 443 ]", 443},  // a suggestion line: its bracketed port
        {"nosuch   [ 8443 ]", 8443},
        {"[ 25 ]", 25},
        {"nosuch   [ 0 ]", kRefused},
        {"nosuch   [ 99999 ]", kRefused},
        {"nosuch   [ x ]", kRefused},
    };
    for (const auto& [text, port] : table) {
        const results::PortChoice choice = results::portFromEntry(text, kNameToPort);
        EXPECT_EQ(choice.port, port) << "'" << text << "'";
        EXPECT_EQ(choice.problem.empty(), port.has_value()) << "'" << text << "': " << choice.problem;
    }
    EXPECT_EQ(results::portFromEntry("lab-svc", {}).port, kRefused);
}

TEST(PortText, RefusalsSayWhy) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"0", "Port 0 is not a port a server can listen on."},
        {"70000", "\"70000\" is beyond the last port, 65535."},
        {"abc", "\"abc\" is neither a port number nor a known service name."},
    };
    for (const auto& [text, problem] : table)
        EXPECT_EQ(results::portFromEntry(text, kNameToPort).problem, problem) << text;
    EXPECT_EQ(results::portOfRow("", kNameToPort).problem, "The row has no port.");
}

TEST(PortText, OfRow) {
    const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> table = {
        {"80", 80},   {"25", 25},        {" 22 ", 22},         {"https", 443}, {"lab-svc", 4711},
        {"", kRefused}, {"0", kRefused}, {"70000", kRefused}, {"*", kRefused}, {"nosuch", kRefused},
    };
    for (const auto& [cell, port] : table) EXPECT_EQ(results::portOfRow(cell, kNameToPort).port, port) << "'" << cell << "'";
}

TEST(PortText, TrimsBlanks) {
    EXPECT_EQ(results::trimmedText(" \t host.example \r\n"), "host.example");
    EXPECT_EQ(results::trimmedText("   "), "");
}

}  // namespace
