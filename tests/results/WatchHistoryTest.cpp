// Reading a watcher's history back: the strict JSON reader under it, the
// rounds and targets of a file the lab's tolvane-cli wrote, and lines that a
// killed watcher, another program or another version left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "results/JsonCursor.h"
#include "results/WatchHistory.h"

namespace {

using results::HistoryError;
using results::JsonCursor;
using results::JsonError;
using results::WatchHistory;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string& labRounds() {
    static const std::string text = readFile(TOLVANE_HISTORY_SAMPLE);
    return text;
}

TEST(JsonCursorTest, ReadsWhatItIsAskedAndChecksWhatItSkips) {
    JsonCursor in(R"( {"a": "x\u00e9\ud83d\ude00\n", "b": [1, -2.5e1, true, null, {"c": []}], "d": -7} )");
    std::string scratch;
    in.beginObject();
    EXPECT_EQ(*in.nextKey(scratch), "a");
    EXPECT_EQ(in.readString(), "x\xc3\xa9\xf0\x9f\x98\x80\n");
    EXPECT_EQ(*in.nextKey(scratch), "b");
    in.beginArray();
    ASSERT_TRUE(in.nextItem());
    EXPECT_EQ(in.readInteger(), 1);
    ASSERT_TRUE(in.nextItem());
    EXPECT_DOUBLE_EQ(in.readNumber(), -25.0);
    ASSERT_TRUE(in.nextItem());
    EXPECT_TRUE(in.readBool());
    ASSERT_TRUE(in.nextItem());
    EXPECT_TRUE(in.readNull());
    ASSERT_TRUE(in.nextItem());
    in.skipValue();
    EXPECT_FALSE(in.nextItem());
    EXPECT_EQ(*in.nextKey(scratch), "d");
    EXPECT_EQ(in.readInteger(), -7);
    EXPECT_FALSE(in.nextKey(scratch));
    in.expectEnd();
}

TEST(JsonCursorTest, RefusesTextThatIsNotJson) {
    const char* bad[] = {
        "",                            // nothing
        R"({"a": 1)",                  // cut short
        R"({"a": 1,})",                // trailing comma
        R"([1 2])",                    // no comma
        R"({"a" 1})",                  // no colon
        R"({a: 1})",                   // bare key
        R"(["tab	in string"])",        // a control byte
        R"(["\x"])",                   // unknown escape
        R"(["\ud800"])",               // lone surrogate
        R"([01])",                     // leading zero
        R"([1.])",                     // no fraction digits
        R"([tru])",                    // cut literal
        R"({"a": 1} x)",               // text after the value
        R"(["unterminated)",           // open string
    };
    for (const char* text : bad) {
        JsonCursor in(text);
        EXPECT_THROW({ in.skipValue(); in.expectEnd(); }, JsonError) << text;
    }
    // Deep nesting is refused, not recursed into.
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    JsonCursor deep(nested);
    EXPECT_THROW(deep.skipValue(), JsonError);
}

TEST(JsonCursorTest, ABalancedSkipCatchesWhatACutOrAStrayBracketLeaves) {
    const struct {
        const char* text;
        bool whole;
    } cases[] = {
        {R"([{"a": "x\"]}", "b": [1, 2]}, 3] )", true},   // brackets in strings, an escaped quote
        {R"([{"a": "x\\"}, "]"])", true},                   // an escaped backslash before the quote
        {R"([{"a": [1, 2}])", false},                         // the wrong bracket
        {R"([{"a": "cut off)", false},                        // a string cut off
        {R"([{"a": [1, 2])", false},                          // a container cut off
    };
    for (const auto& c : cases) {
        JsonCursor in(c.text);
        if (c.whole) {
            EXPECT_NO_THROW({ in.skipBalanced(); in.expectEnd(); }) << c.text;
        } else {
            EXPECT_THROW(in.skipBalanced(), JsonError) << c.text;
        }
    }
}

TEST(JsonCursorTest, ABalancedSkipEndsWhereAStrictOneDoes) {
    // Real lines, with escapes and long strings so that strings, escapes and
    // brackets fall on every side of the skip's 64-byte blocks; and every cut of one.
    std::vector<std::string> texts;
    std::string line = labRounds().substr(0, labRounds().find('\n'));
    texts.push_back(line);
    for (std::size_t pad = 0; pad < 70; ++pad) {
        const std::string key = "{\"k\\\"" + std::string(pad, 'x') + "\": ";
        texts.push_back("[" + key + "[\"a\\\\\", \"]\\\"}\"]}, " + line + ", \"" + std::string(pad, '\\') +
                        std::string(pad % 2, '\\') + "\"]");
    }
    for (const std::string& text : texts) {
        JsonCursor strict(text);
        strict.skipValue();
        JsonCursor quick(text);
        quick.skipBalanced();
        EXPECT_EQ(quick.offset(), strict.offset()) << text.substr(0, 80);
    }
    for (std::size_t cut = 1; cut < line.size(); cut += 7) {
        JsonCursor quick(std::string_view(line).substr(0, cut));
        EXPECT_THROW(quick.skipBalanced(), JsonError) << cut;
    }
}

TEST(WatchHistoryTest, TargetsAreNameAddressAndPortWithTheirRounds) {
    WatchHistory h = WatchHistory::parse(labRounds(), "lab.jsonl");
    EXPECT_EQ(h.badLines(), 0u);
    ASSERT_EQ(h.rounds().size(), 3u);
    EXPECT_EQ(h.rounds()[0].number, 1);
    EXPECT_EQ(h.rounds()[2].started, "2026-12-21T16:02:00.123Z");
    EXPECT_EQ(h.rounds()[1].startedMs - h.rounds()[0].startedMs, 60000);

    // server:80 is port-tested and traced (one target), server:81 only tested,
    // neighbour:80 only traced.
    ASSERT_EQ(h.targets().size(), 3u);
    EXPECT_TRUE(h.targets()[0].rounds[0].hops.empty()) << "hop statistics wait until the target is shown";
    h.loadHops(0);
    h.loadHops(2);
    const auto& web = h.targets()[0];
    EXPECT_EQ(web.label(), "server:80 (198.18.4.100)");
    ASSERT_EQ(web.rounds.size(), 3u);
    EXPECT_EQ(web.rounds[0].verdict, "Open");
    EXPECT_TRUE(web.rounds[0].traced);
    EXPECT_TRUE(web.rounds[0].reached);
    ASSERT_EQ(web.rounds[0].hops.size(), 4u);
    EXPECT_EQ(web.rounds[0].hops[3].hop, 4);
    EXPECT_NEAR(web.rounds[1].hops[0].lossPercent, 33.333, 0.001);
    EXPECT_NEAR(web.rounds[1].hops[0].meanMs, 2 * web.rounds[0].hops[0].meanMs, 0.001);
    EXPECT_EQ(web.rounds[2].hops[1].address, "198.18.2.9");
    EXPECT_NEAR(web.rounds[0].rttMs, 0.104333, 1e-6) << "a tested target's own RTT is the port test's";

    const auto& closed = h.targets()[1];
    EXPECT_EQ(closed.port, 81);
    EXPECT_FALSE(closed.rounds[0].traced);
    EXPECT_EQ(closed.rounds[0].verdict, "Closed");
    EXPECT_EQ(closed.rounds[2].verdict, "Timeout");

    const auto& neighbour = h.targets()[2];
    EXPECT_EQ(neighbour.name, "neighbour");
    EXPECT_TRUE(neighbour.rounds[0].verdict.empty());
    EXPECT_FLOAT_EQ(neighbour.rounds[0].rttMs, neighbour.rounds[0].hops.back().meanMs)
        << "a traced-only target's own RTT is its last hop's";
}

TEST(WatchHistoryTest, APathIsReadAgainFromTheFileAsTheTraceWindowsRows) {
    const std::string path = ::testing::TempDir() + "watch-history-path.jsonl";
    { std::ofstream(path, std::ios::binary) << labRounds(); }
    const WatchHistory h = WatchHistory::open(path);
    const auto rows = h.pathOf(h.targets()[0], 2);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].hop, " 1 ");
    EXPECT_EQ(rows[1].address, "198.18.2.9");
    EXPECT_EQ(rows[1].server, "r2b");
    EXPECT_EQ(rows[3].server, "Destination reached, port open.");
    EXPECT_TRUE(h.pathOf(h.targets()[1], 0).empty()) << "a port test alone has no path";

    // Hop rows and statistics that are not JSON inside (only checked to close
    // when the file opened) keep the round and say so when they are asked for.
    std::string spoilt = labRounds();
    const std::size_t hops = spoilt.find(R"("hops": [)");
    spoilt.replace(spoilt.find(R"("rtt_ms": 0, "rtt_text")", hops), 11, R"("rtt_ms": 0x)");
    spoilt.replace(spoilt.find(R"("mean_us": )", spoilt.find(R"("statistics": [)", hops)), 11, R"("mean_us": -)");
    { std::ofstream(path, std::ios::binary) << spoilt; }
    WatchHistory spoiltHistory = WatchHistory::open(path);
    EXPECT_EQ(spoiltHistory.badLines(), 0u);
    EXPECT_THROW(spoiltHistory.pathOf(spoiltHistory.targets()[0], 0), HistoryError);
    EXPECT_EQ(spoiltHistory.pathOf(spoiltHistory.targets()[0], 1).size(), 4u);
    spoiltHistory.loadHops(0);
    EXPECT_EQ(spoiltHistory.targets()[0].unreadRounds, 1u);
    EXPECT_TRUE(spoiltHistory.targets()[0].rounds[0].hops.empty());
    EXPECT_EQ(spoiltHistory.targets()[0].rounds[1].hops.size(), 4u);

    // A file rewritten behind the window says so rather than showing another round.
    { std::ofstream(path, std::ios::binary) << "{}\n"; }
    EXPECT_THROW(h.pathOf(h.targets()[0], 2), HistoryError);
    std::remove(path.c_str());
}

TEST(WatchHistoryTest, BadLinesAreSkippedAndCountedAndTheRestIsKept) {
    const std::string good = labRounds().substr(0, labRounds().find('\n') + 1);
    const std::string cut = good.substr(0, good.size() / 2);  // a watcher killed mid-write
    struct Case {
        const char* what;
        std::string line;
    } cases[] = {
        {"truncated", cut + "\n"},
        {"not JSON", "Tolvane server list\n"},
        {"another schema", R"({"schema": 2, "kind": "tolvane-watch-round", "round": 9, "started": "2026-12-21T16:00:00Z"})" "\n"},
        {"another kind", R"({"schema": 1, "kind": "tolvane-trace", "round": 9, "started": "2026-12-21T16:00:00Z"})" "\n"},
        {"no round", R"({"schema": 1, "kind": "tolvane-watch-round", "started": "2026-12-21T16:00:00Z"})" "\n"},
        {"bad time", R"({"schema": 1, "kind": "tolvane-watch-round", "round": 9, "started": "21/12/2026"})" "\n"},
        {"a round that is not an array", R"({"schema": 1, "kind": "tolvane-watch-round", "round": 9, "started": "2026-12-21T16:00:00Z", "traces": {}})" "\n"},
    };
    for (const Case& c : cases) {
        // The bad line between two good ones, and as the file's cut-off end.
        const WatchHistory between = WatchHistory::parse(good + c.line + good, "h.jsonl");
        EXPECT_EQ(between.badLines(), 1u) << c.what;
        EXPECT_EQ(between.rounds().size(), 2u) << c.what;
        EXPECT_EQ(between.targets()[0].rounds.size(), 2u) << c.what;
        std::string tail = c.line;
        tail.pop_back();
        EXPECT_EQ(WatchHistory::parse(good + tail, "h.jsonl").badLines(), 1u) << c.what;
    }
}

TEST(WatchHistoryTest, ALongFileReadInSlicesKeepsItsRoundsInOrder) {
    // 3 MB: read in slices side by side, whose edges fall inside lines.
    std::vector<std::string> lab;
    for (std::size_t at = 0; at < labRounds().size();) {
        const std::size_t end = labRounds().find('\n', at);
        lab.push_back(labRounds().substr(at, end + 1 - at));
        at = end + 1;
    }
    std::string text;
    for (int i = 0; i < 600; ++i) {
        std::string line = lab[static_cast<std::size_t>(i) % lab.size()];
        const std::size_t round = line.find("\"round\": ") + 9;
        line.replace(round, line.find(',', round) - round, std::to_string(i + 1));
        if (i % 100 == 99) line.resize(line.size() / 2);  // cut short
        text += line;
        if (i % 100 == 99) text += '\n';
    }
    WatchHistory h = WatchHistory::parse(text, "long.jsonl");
    EXPECT_EQ(h.badLines(), 6u);
    ASSERT_EQ(h.rounds().size(), 594u);
    for (std::size_t i = 1; i < h.rounds().size(); ++i)
        ASSERT_LT(h.rounds()[i - 1].number, h.rounds()[i].number) << i;
    h.loadHops(0);
    EXPECT_EQ(h.targets()[0].rounds.size(), 594u);
    EXPECT_EQ(h.targets()[0].unreadRounds, 0u);
    EXPECT_EQ(h.pathOf(h.targets()[0], 593).size(), 4u);
}

TEST(WatchHistoryTest, AFileWithoutARoundIsAClearError) {
    const std::string path = ::testing::TempDir() + "watch-history-empty.jsonl";
    { std::ofstream(path, std::ios::binary) << ""; }
    try {
        WatchHistory::open(path);
        ADD_FAILURE() << "an empty file opened";
    } catch (const HistoryError& e) {
        EXPECT_NE(std::string(e.what()).find("is empty"), std::string::npos) << e.what();
    }
    { std::ofstream(path, std::ios::binary) << "Name,Port\nweb,80\n"; }
    try {
        WatchHistory::open(path);
        ADD_FAILURE() << "a CSV file opened";
    } catch (const HistoryError& e) {
        EXPECT_NE(std::string(e.what()).find("is not a watch history"), std::string::npos) << e.what();
    }
    std::remove(path.c_str());
    EXPECT_THROW(WatchHistory::open(path), HistoryError) << "a missing file";
}

TEST(WatchHistoryTest, UtcTimes) {
    EXPECT_EQ(WatchHistory::parseUtc("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(WatchHistory::parseUtc("2026-12-21T16:00:00.123Z"), 1797868800123);
    EXPECT_EQ(WatchHistory::parseUtc("2000-02-29T00:00:01.5Z"), 951782401500);
    for (const char* bad : {"2026-12-21 16:00:00Z", "2026-12-21T16:00:00", "2026-13-01T00:00:00Z",
                            "2026-12-21T16:00:00.Z", "2026-12-21T16:00:00Zx"})
        EXPECT_FALSE(WatchHistory::parseUtc(bad)) << bad;
}

}  // namespace
