// The trace window's Repeat mode in the network lab, through the window
// program: rounds add up per hop, the statistics columns fill, and a link that
// drops packets at random shows loss from the hop behind it onward, not as a
// router limiting its answers. The window's export of the same trace follows
// the command line's schema. Needs root.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

#include "results/CellText.h"
#include "results/StatisticsCells.h"
#include "servers/CTolvaneDoc.h"
#include "tests/lab/Lab.h"

namespace {

// One hop row as the driver prints it: "hop", index, the ten cells, the tooltip.
struct Hop {
    std::string address, loss, best, worst, stdDev;
    int sent = -1, answered = -1;
};

struct RepeatRun {
    int code = -1;
    std::string out;
    int rounds = 0;
    std::vector<Hop> hops;
    std::string schemaCheck;  // the checker's complaint; empty when the export follows the schema
    std::string exported;     // sent and answered per hop of the export's statistics, "hop:sent/answered "
};

RepeatRun Repeat(int rounds) {
    RepeatRun run;
    QTemporaryDir dir;
    if (!dir.isValid()) return run;
    const QString list = dir.filePath(QStringLiteral("lab.srt"));
    if (!CTolvaneDoc::SaveRows(list, {{true, "server", "", "", "80"}})) return run;
    QDir(dir.path()).mkpath(QStringLiteral("config"));
    const std::string exported = dir.filePath(QStringLiteral("trace.json")).toStdString();
    run.out = Lab::shared().run(
        "c", "sh -c \"cd '" + dir.path().toStdString() + "' && exec env XDG_CONFIG_HOME='" +
                 dir.filePath("config").toStdString() + "' QT_QPA_PLATFORM=offscreen timeout 200 '" TOLVANE_REPEAT_LAB_DRIVER
                 "' '" + list.toStdString() + "' '" + exported + "' " + std::to_string(rounds) + " 2>&1\"",
        &run.code);
    for (const auto& l : tabLines(run.out)) {
        if (l.size() == 3 && l[0] == "rounds" && l[2] == "finished") run.rounds = std::stoi(l[1]);
        if (l.size() != 13 || l[0] != "hop") continue;
        Hop h{l[3], l[7], l[8], l[9], l[10]};
        std::sscanf(l[12].c_str(), "Sent %d, answered %d", &h.sent, &h.answered);
        run.hops.push_back(h);
    }
    int code = -1;
    run.schemaCheck = Lab::shared().run("c", "python3 '" TOLVANE_SCHEMA_CHECK "' '" TOLVANE_JSON_SCHEMA "' '" + exported + "' 2>&1", &code);
    if (code != 0 && run.schemaCheck.empty()) run.schemaCheck = "exit " + std::to_string(code);
    run.exported = Lab::shared().run(
        "c", "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
             "print(' '.join('%d:%d/%d' % (s['hop'], s['statistics']['sent'], s['statistics']['answered']) "
             "for s in d['statistics']), d['rounds'])\" '" + exported + "'");
    return run;
}

std::string Summary(const RepeatRun& run) {
    std::string text;
    for (const Hop& h : run.hops)
        text += h.address + ":" + std::to_string(h.answered) + "/" + std::to_string(h.sent) + " ";
    return text;
}

bool Marked(const Hop& h) { return h.loss.find(results::kRateLimitMarker) != std::string::npos; }

TEST(TraceRepeatLab, RoundsAddUpAndTheStatisticsColumnsFill) {
    const RepeatRun run = Repeat(3);
    SCOPED_TRACE(run.out);
    ASSERT_EQ(run.code, 0);
    ASSERT_GE(run.rounds, 3);
    ASSERT_EQ(run.hops.size(), 4u);
    const char* addresses[] = {"198.18.1.1", "198.18.2.2", "198.18.3.3", "198.18.4.100"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("hop " + std::to_string(i + 1));
        const Hop& h = run.hops[i];
        EXPECT_EQ(h.address, addresses[i]);
        // Every round's probes count: three a router, the destination's until it answers.
        EXPECT_GE(h.sent, i < 3 ? 3 * run.rounds : run.rounds);
        EXPECT_EQ(h.answered, h.sent);
        EXPECT_EQ(h.loss, "0%");
        EXPECT_FALSE(h.best.empty());
        EXPECT_FALSE(h.worst.empty());
        EXPECT_FALSE(h.stdDev.empty());
    }
    EXPECT_EQ(run.schemaCheck, "");
    // The export carries the same counts, over all rounds.
    std::string expected;
    for (std::size_t i = 0; i < run.hops.size(); ++i)
        expected += std::to_string(i + 1) + ":" + std::to_string(run.hops[i].sent) + "/" +
                    std::to_string(run.hops[i].answered) + " ";
    EXPECT_EQ(run.exported, expected + std::to_string(run.rounds) + "\n");
}

TEST(TraceRepeatLab, ALossyLinkShowsLossFromTheHopBehindItOnward) {
    // r2 drops three of every ten packets it forwards, counted, both ways; its own
    // answers are not forwarded, so r1 and r2 lose nothing.
    Lab& lab = Lab::shared();
    int code = -1;
    for (const char* nft : {"nft add table inet lossy",
                            "nft add chain inet lossy passing '{ type filter hook forward priority 0; }'",
                            "nft add rule inet lossy passing numgen inc mod 10 '<' 3 drop"}) {
        lab.run("r2", nft, &code);  // one command a call: each runs inside r2
        ASSERT_EQ(code, 0) << nft;
    }
    const RepeatRun run = Repeat(4);
    lab.run("r2", "nft delete table inet lossy", &code);
    EXPECT_EQ(code, 0);
    SCOPED_TRACE(run.out);
    ASSERT_EQ(run.code, 0);
    ASSERT_GE(run.rounds, 4);
    // A round whose probes to the server were all lost goes on to TTL 5, which reaches it too.
    ASSERT_GE(run.hops.size(), 4u) << Summary(run);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(run.hops[i].answered, run.hops[i].sent) << "hop " << i + 1 << ": " << Summary(run);
        EXPECT_EQ(run.hops[i].loss, "0%");
    }
    EXPECT_LT(run.hops[2].answered, run.hops[2].sent) << "r3 lost nothing behind the lossy link: " << Summary(run);
    for (const Hop& h : run.hops) EXPECT_FALSE(Marked(h)) << h.address << " read as limiting its answers: " << Summary(run);
    EXPECT_EQ(run.schemaCheck, "");
}

}  // namespace
