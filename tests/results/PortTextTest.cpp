// Port texts as users type them and as saved rows hold them.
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

const results::CatalogueLookup kNameToPort = tableOf({{"HTTP", "80"}, {"SMTP", "25"}, {"ftp", "21"}, {"BIG", "70000"}});
const results::CatalogueLookup kPortToName = tableOf({{"8443", "pcsync-https"}, {"25", "smtp"}});

TEST(PortText, FromEntry) {
    const std::vector<std::pair<std::string, std::uint16_t>> table = {
        {"", 80},
        {"8080", 8080},
        {"  443", 443},
        {"70000", 0},  // beyond a port: the run probes 80
        {"-1", 0},
        {"4294967376", 0},  // 2^32 + 80 must not wrap to 80
        {"http", 80},       // names are looked up in upper case
        {"smtp ", 25},
        {"ftp", 0},  // the table holds "ftp" in lower case only: keys match exactly
        {"unknown", 0},
        {"http   [ 80 ]", 80},
        {"nosuch   [ 8443 ]", 8443},  // the bracketed port counts when the catalogue knows it
        {"nosuch   [ 9999 ]", 0},
        {"[ 25 ]", 25},
        {"BIG", 0},
    };
    for (const auto& [text, port] : table)
        EXPECT_EQ(results::portFromEntry(text, kNameToPort, kPortToName), port) << "'" << text << "'";
    EXPECT_EQ(results::portFromEntry("http", {}, {}), 0);
}

TEST(PortText, OfRow) {
    const std::vector<std::pair<std::string, std::uint16_t>> table = {
        {"80", 80}, {"25", 25}, {"HTTP", 80}, {"http", 0}, {"", 0}, {"70000", 0}, {"ftp", 21},
    };
    for (const auto& [cell, port] : table)
        EXPECT_EQ(results::portOfRow(cell, kNameToPort), port) << "'" << cell << "'";
}

}  // namespace
