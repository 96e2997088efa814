// A long list in the window program's own start-up, in the network lab: the
// walk of many servers at once under a low descriptor limit. Needs root.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>

#include "servers/CTolvaneDoc.h"
#include "tests/lab/Lab.h"

namespace {

using Lines = std::vector<std::vector<std::string>>;

std::vector<std::string> find(const Lines& lines, const std::string& tag) {
    for (const auto& l : lines)
        if (!l.empty() && l[0] == tag) return l;
    return {};
}

// A long list at 64 servers at once under a low descriptor limit: every row
// ends with its own verdict, and the window's descriptors stay far below the
// limit (they follow the servers in flight, not the rows). The walk is paced
// by its probes (about four minutes), hence the long time limits.
TEST(ServerListLab, LongListWalksUnderALowDescriptorLimit) {
    constexpr int kRows = 10000;
    constexpr int kDescriptorLimit = 1024;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString list = dir.filePath(QStringLiteral("long.srt"));
    // Open and closed ports, so every test ends with the server's first answer.
    std::vector<CTCPService> rows;
    for (int i = 0; i < kRows; ++i) rows.emplace_back(true, "198.18.4.100", "", "", i % 2 ? "81" : "80");
    ASSERT_TRUE(CTolvaneDoc::SaveRows(list, rows));
    QDir(dir.path()).mkpath(QStringLiteral("config/Marrowby"));
    std::ofstream(dir.filePath(QStringLiteral("config/Marrowby/Tolvane.conf")).toStdString())
        << "[TraceSettings]\nParallelServers=64\n";

    int code = -1;
    const std::string out = Lab::shared().run(
        "c", "sh -c \"ulimit -n " + std::to_string(kDescriptorLimit) + " && cd '" + dir.path().toStdString() +
                 "' && exec env TOLVANE_LAB_WALK_ONLY=1 XDG_CONFIG_HOME='" + dir.filePath("config").toStdString() +
                 "' QT_QPA_PLATFORM=offscreen timeout 800 '" TOLVANE_SERVER_LAB_DRIVER "' '" + list.toStdString() +
                 "' 2>&1\"",
        &code);
    ASSERT_EQ(code, 0) << out.substr(0, 4000);
    const Lines lines = tabLines(out);
    ASSERT_EQ(find(lines, "walk").at(1), "ended");
    const int descriptors = std::stoi(find(lines, "descriptors").at(1));
    EXPECT_LT(descriptors, kDescriptorLimit / 4);
    int wrong = 0;
    int seen = 0;
    for (const auto& row : lines) {
        if (row.size() != 10 || row[0] != "server") continue;
        const int index = std::stoi(row[1]);
        ++seen;
        const bool right = row[3] == "198.18.4.100" && row[5] == (index % 2 ? "81" : "80") &&
                           row[6] == (index % 2 ? "Closed" : "Open");
        if (!right && ++wrong <= 5) ADD_FAILURE() << "row " << index << ": " << row[5] << " " << row[6] << " " << row[9];
    }
    EXPECT_EQ(seen, kRows);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
