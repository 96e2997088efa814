#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventScript.h"
#include "results/PathMarks.h"

using namespace script;

namespace {

const std::uint32_t kServer = lab(5, 2);

GUITraceEvent marked(GUITraceEvent e, std::int32_t replyTtl, std::string changes = {}) {
    e.replyTtl = replyTtl;
    e.changes = std::move(changes);
    return e;
}

// Routers at rows 0..n-1 whose answers arrive with the given TTLs.
std::vector<GUITraceEvent> routers(const std::vector<std::int32_t>& replyTtls) {
    std::vector<GUITraceEvent> out{traceStarted(kServer, 80)};
    for (std::size_t i = 0; i < replyTtls.size(); ++i) {
        const auto row = static_cast<std::int32_t>(i);
        out.push_back(marked(reply(row, 0, lab(row + 1, 1), 1), replyTtls[i]));
    }
    return out;
}

results::PathMarks marksOf(std::vector<GUITraceEvent> events, const GUITraceEvent& last) {
    events.push_back(last);
    results::PathMarks marks;
    for (const GUITraceEvent& e : events) marks.apply(e, 1);
    return marks;
}

}  // namespace

// Who answered at the destination's row, read from the answer's TTL against
// the routers before it: the server itself, a device in its place, or nothing
// said when no router measured the way back.
TEST(PathMarks, TellsWhoAnsweredFromTheTtl) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> routerTtls;  // -1: the router stayed silent
        GUITraceEvent answer;
        std::string answeredBy;
        bool inPlace;
    };
    const Case cases[] = {
        {"the server, four hops away", {64, 63, 62}, marked(open(3, 0, kServer, 1), 61), "the server", false},
        {"a server that starts at 128", {64, 63, 62}, marked(closed(3, 0, kServer, 1), 125), "the server", false},
        {"a reset from the third router", {64, 63, 62}, marked(closed(3, 0, kServer, 1), 62),
         "reset from a device about 1 hop before the server", true},
        {"a SYN/ACK from the second router, two rows on", {64, 63, 62, 61}, marked(open(4, 0, kServer, 1), 63),
         "SYN/ACK from a device about 3 hops before the server", true},
        {"a return path one hop longer for all", {63, 62, 61}, marked(open(3, 0, kServer, 1), 60), "the server", false},
        {"no router to measure against", {}, marked(closed(0, 0, kServer, 1), 64), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const results::PathMarks marks = marksOf(routers(c.routerTtls), c.answer);
        const auto row = static_cast<std::size_t>(c.answer.hopIndex);
        EXPECT_EQ(marks.answeredBy(row), c.answeredBy);
        EXPECT_EQ(marks.answeredInPlace(row), c.inPlace);
        EXPECT_TRUE(marks.active());
    }
}

// A change is the hop's where it first shows; later quotes that show it again
// blame nobody new; a new value of the same field is a change of its own.
TEST(PathMarks, BlamesTheFirstHopThatShowsAChange) {
    std::vector<GUITraceEvent> events{traceStarted(kServer, 80)};
    events.push_back(marked(reply(0, 0, lab(1, 1), 1), 64));
    events.push_back(marked(reply(1, 0, lab(2, 1), 1), 63, "MSS 1460\u21921200"));
    events.push_back(marked(reply(1, 1, lab(2, 1), 1), 63, "MSS 1460\u21921200"));
    events.push_back(marked(reply(2, 0, lab(3, 1), 1), 62, "DSCP 0\u2192cs1; MSS 1460\u21921200"));
    events.push_back(marked(reply(3, 0, lab(4, 1), 1), 61, "DSCP 0\u2192cs1; MSS 1460\u21921000"));
    results::PathMarks marks;
    for (const GUITraceEvent& e : events) marks.apply(e, 1);
    EXPECT_TRUE(marks.changes(0).empty());
    EXPECT_EQ(marks.changes(1), std::vector<std::string>{"MSS 1460\u21921200"});
    EXPECT_EQ(marks.changedText(2), "DSCP 0\u2192cs1");
    EXPECT_EQ(marks.changedText(3), "MSS 1460\u21921000");
    // A new round starts afresh.
    marks.apply(traceStarted(kServer, 80), 1);
    marks.apply(marked(reply(1, 0, lab(2, 1), 1), 63, "MSS 1460\u21921200"), 1);
    EXPECT_EQ(marks.changedText(1), "MSS 1460\u21921200");
}

// A plain trace's events carry no marks: nothing is said, nothing is active.
TEST(PathMarks, APlainTraceSaysNothing) {
    results::PathMarks marks;
    for (const GUITraceEvent& e : {traceStarted(kServer, 80), reply(0, 0, lab(1, 1), 1), closed(1, 0, kServer, 1)})
        marks.apply(e, 1);
    EXPECT_FALSE(marks.active());
    EXPECT_EQ(marks.answeredBy(1), "");
}
