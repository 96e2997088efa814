// The catalogue's parsing rules on small fixture files and the shipped lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "catalogue/PortCatalogue.h"

namespace {

const std::string kData = TOLVANE_TEST_DATA;
const std::string kShipped = TOLVANE_SOURCE_DATA;

std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

std::u16string wide(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// "found:value" or "missing".
std::string lookup(const catalogue::PortNameMap& map, std::string_view key) {
    std::u16string value = u"untouched";
    if (!map.lookup(wide(key), value)) return value == u"untouched" ? "missing" : "missing but changed";
    return "found:" + narrow(value);
}

}  // namespace

TEST(WellKnownLine, TakesEachLineApartAsTheListFormatSays) {
    struct Case {
        const char* line;
        bool stored;
        const char* name;
        const char* port;
    };
    const Case cases[] = {
        {"smtp              25/tcp   Simple Mail Transfer", true, "smtp", "25"},
        {"#                 4/tcp    Unassigned", true, "unassigned", "4"},
        {"#unassigned-word  5/tcp", true, "unassigned", "5"},
        {"smtp              25/udp   other protocol", false, "", ""},
        {"zero              0/tcp", false, "", ""},
        {"zeros             000/tcp", false, "", ""},
        {"minus-zero        -0/tcp", false, "", ""},
        {"spaced            81 /tcp", true, "spaced", "81 "},
        {"\ttabbed\t82/tcp\tdescription", true, "tabbed", "82"},
        {"leading-zero      0080/tcp", true, "leading-zero", "0080"},
        {"negative          -5/tcp", true, "negative", "-5"},
        {"huge              99999999999999999999999/tcp", true, "huge", "99999999999999999999999"},
        {"merged            7/tcp/udp", true, "merged", "7"},
        {"udp-first         7/udp/tcp", true, "udp-first", "7"},
        // The four separator characters count one by one.
        {"reversed tcp/90/tcp", true, "reversed", "90"},
        // The skip starts right after the blank that ended the word; more blanks
        // first, and the field ends at the "t" with nothing but blanks in it.
        {"reversed          tcp/90/tcp", false, "", ""},
        {"letters           12ab/tcp", true, "letters", "12ab"},
        {"/tcp", false, "", ""},
        {"name/tcp", false, "", ""},
        {"no-marker         84", false, "", ""},
        {"", false, "", ""},
        {"CaseCounts        85/TCP", false, "", ""},
    };
    for (const auto& c : cases) {
        catalogue::WellKnownEntry entry;
        ASSERT_EQ(catalogue::parseWellKnownLine(c.line, entry), c.stored) << c.line;
        if (!c.stored) continue;
        EXPECT_EQ(entry.name, c.name) << c.line;
        EXPECT_EQ(entry.port, c.port) << c.line;
    }
}

TEST(TextLines, SplitAtLineFeedsAndDropOneCarriageReturnBeforeThem) {
    struct Case {
        std::string_view text;
        std::vector<std::string> lines;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {""sv, {}},
        {"a"sv, {"a"}},
        {"a\n"sv, {"a"}},
        {"\n"sv, {""}},
        {"a\r\nb"sv, {"a", "b"}},
        {"a\n\nb\n"sv, {"a", "", "b"}},
        {"x\r\r\n"sv, {"x\r"}},
        {"last\r"sv, {"last\r"}},
        {"nul\0byte\n"sv, {std::string("nul\0byte", 8)}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        EXPECT_TRUE(catalogue::forEachLine(c.text, [&](std::string_view l) { got.emplace_back(l); }));
        EXPECT_EQ(got, c.lines) << c.text;
    }
}

TEST(TextLines, StopRequestEndsTheWalkBetweenLines) {
    int seen = 0;
    EXPECT_FALSE(catalogue::forEachLine("a\nb\nc\n", [&](std::string_view) { ++seen; }, [&] { return seen == 2; }));
    EXPECT_EQ(seen, 2);
}

TEST(PortCatalogue, WellKnownFixtureFillsBothMaps) {
    PortCatalogue cat;
    ASSERT_TRUE(cat.loadWellKnownPorts(kData + "/wellknown-fixture.txt"));
    EXPECT_EQ(cat.portToName.bucketCount(), catalogue::TextTable::kBucketCount);
    EXPECT_EQ(cat.nameToPort.bucketCount(), 7297u);
    struct Case {
        const catalogue::PortNameMap& map;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {cat.portToName, "25", "found:smtp"},
        {cat.nameToPort, "smtp", "found:25"},
        {cat.portToName, "5", "found:unassigned"},
        {cat.nameToPort, "unassigned", "found:5"},
        // Two lines for one name: both ports name it, the name keeps the last port.
        {cat.portToName, "80", "found:webcache"},
        {cat.portToName, "8080", "found:webcache"},
        {cat.nameToPort, "webcache", "found:8080"},
        {cat.portToName, "0", "missing"},
        {cat.nameToPort, "nothing", "missing"},
        {cat.portToName, "81 ", "found:spaced"},
        {cat.portToName, "81", "missing"},
        {cat.portToName, "82", "found:tabbed"},
        {cat.portToName, "83", "found:crlf"},
        {cat.nameToPort, "SMTP", "missing"},
        {cat.nameToPort, " smtp", "missing"},
        {cat.nameToPort, "noprotocol", "missing"},
    };
    for (const auto& c : cases) EXPECT_EQ(lookup(c.map, c.key), c.expected) << c.key;
    EXPECT_EQ(cat.portToName.size(), 7u);
}

TEST(PortCatalogue, WindowsFixtureKeepsEveryNonEmptyLineInOrder) {
    PortCatalogue cat;
    ASSERT_TRUE(cat.loadWindowsPorts(kData + "/windows-fixture.txt"));
    const std::vector<std::u16string> expected = {u"http   [ 80 ]", u"   ", u"ssh   [ 22 ]",
                                                  u"last line without line feed"};
    EXPECT_EQ(cat.portSuggestions.all(), expected);
    ASSERT_EQ(cat.portSuggestions.count(), 4u);
    EXPECT_EQ(cat.portSuggestions.at(2), u"ssh   [ 22 ]");
    EXPECT_EQ(cat.portSuggestions.at(4), u"");
}

TEST(PortCatalogue, MissingOrUnreadableFilesLeaveEverythingEmpty) {
    const std::string missing = kData + "/no-such-file.txt";
    for (const std::string& path : {missing, kData /* a folder */}) {
        PortCatalogue cat;
        EXPECT_FALSE(cat.loadWindowsPorts(path));
        EXPECT_FALSE(cat.loadWellKnownPorts(path));
        EXPECT_EQ(cat.portSuggestions.count(), 0u);
        EXPECT_EQ(cat.portToName.bucketCount(), 0u);
        EXPECT_EQ(lookup(cat.portToName, "80"), "missing");
        EXPECT_EQ(lookup(cat.nameToPort, "http"), "missing");
    }
}

TEST(PortCatalogue, HighBytesAreReadAsWindows1252) {
    const auto dir = std::filesystem::temp_directory_path() / ("tolvane-cp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "list.txt";
    std::ofstream(file, std::ios::binary) << "caf\xe9\x80 99/tcp\n";
    PortCatalogue cat;
    ASSERT_TRUE(cat.loadWellKnownPorts(file.string()));
    std::u16string name;
    ASSERT_TRUE(cat.portToName.lookup(u"99", name));
    EXPECT_EQ(name, u"caf\u00e9\u20ac");
    std::filesystem::remove_all(dir);
}

TEST(PortCatalogue, DefaultWellKnownListIsTheOneInTheCurrentDirectory) {
    const auto before = std::filesystem::current_path();
    const auto dir = std::filesystem::temp_directory_path() / ("tolvane-cwd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kData + "/wellknown-fixture.txt", dir / "wellknownports.txt",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::current_path(dir);
    PortCatalogue cat;
    const bool loaded = cat.loadWellKnownPorts();
    std::filesystem::current_path(before);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(lookup(cat.portToName, "25"), "found:smtp");
}

TEST(ShippedLists, WellKnownListCoversTheRegistryAndSuggestionsResolve) {
    EXPECT_EQ(catalogue::windowsPortsPath(), std::string(TOLVANE_DATA_DIR) + "/windowsports.txt");
    PortCatalogue cat;
    ASSERT_TRUE(cat.loadWellKnownPorts(kShipped + "/wellknownports.txt"));
    ASSERT_TRUE(cat.loadWindowsPorts(kShipped + "/windowsports.txt"));
    struct Case {
        const char* port;
        const char* name;
    };
    const Case cases[] = {{"22", "ssh"}, {"80", "http"}, {"443", "https"}, {"3389", "ms-wbt-server"},
                          {"6000", "x11"}, {"6063", "x11"}};
    for (const auto& c : cases) EXPECT_EQ(lookup(cat.portToName, c.port), std::string("found:") + c.name);
    EXPECT_EQ(lookup(cat.nameToPort, "x11"), "found:6000");
    EXPECT_GT(cat.portToName.size(), 5000u);

    // Every suggestion has the dialog's shape, and its port is one the list knows,
    // which is how a picked suggestion becomes a port.
    ASSERT_GT(cat.portSuggestions.count(), 20u);
    for (const std::u16string& s : cat.portSuggestions.all()) {
        const auto open = s.find(u"   [ ");
        ASSERT_NE(open, std::u16string::npos) << narrow(s);
        ASSERT_TRUE(s.ends_with(u" ]")) << narrow(s);
        const std::u16string port = s.substr(open + 5, s.size() - open - 7);
        std::u16string name;
        EXPECT_TRUE(cat.portToName.lookup(port, name)) << narrow(s);
    }
}
