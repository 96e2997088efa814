// The window program end to end in the network lab: a "*.srt" list of the lab
// server's four kinds of port, "Rerun All Tests", a trace route, and closing
// the document window while a trace runs, then the program. Needs root.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <map>

#include "servers/CTolvaneDoc.h"
#include "tests/lab/Lab.h"

namespace {

using Lines = std::vector<std::vector<std::string>>;

std::vector<std::string> find(const Lines& lines, const std::string& tag, int index = -1) {
    for (const auto& l : lines)
        if (!l.empty() && l[0] == tag && (index < 0 || (l.size() > 1 && l[1] == std::to_string(index)))) return l;
    return {};
}

// serversAtOnce: the stored "Servers tested at once"; the rows end as one at a time leaves them.
void rerunAllTestsTraceAndClose(int serversAtOnce) {
    SCOPED_TRACE("servers at once: " + std::to_string(serversAtOnce));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString list = dir.filePath(QStringLiteral("lab.srt"));
    const std::vector<CTCPService> rows = {
        {true, "server", "", "", "80"},
        {true, "198.18.4.100", "", "", "81"},
        {true, "198.18.4.100", "", "", "82"},
        {true, "198.18.4.100", "", "", "83"},
        {true, "198.18.4.100", "", "", "84"},  // administratively prohibited
        {true, "198.18.4.100", "", "", "85"},  // host unreachable
        {true, "nosuch", "", "", "80"},
        {true, "198.18.4.100", "", "", "abc"},  // names no port: never probed
        // IPv6: a name with only an IPv6 address, a literal alone and one in brackets.
        {true, "server6", "", "", "80"},
        {true, "2001:db8:4::100", "", "", "81"},
        {true, "[2001:db8:4::100]", "", "", "84"},
    };
    ASSERT_TRUE(CTolvaneDoc::SaveRows(list, rows));
    // The lab user's own settings, never the machine's.
    QDir(dir.path()).mkpath(QStringLiteral("config/Marrowby"));
    if (serversAtOnce > 1)
        std::ofstream(dir.filePath(QStringLiteral("config/Marrowby/Tolvane.conf")).toStdString())
            << "[TraceSettings]\nParallelServers=" << serversAtOnce << "\n";

    Lab& lab = Lab::shared();
    int code = -1;
    const std::string out = lab.run(
        "c", "sh -c \"cd '" + dir.path().toStdString() + "' && exec env XDG_CONFIG_HOME='" + dir.filePath("config").toStdString() +
                 "' QT_QPA_PLATFORM=offscreen timeout 150 '" TOLVANE_SERVER_LAB_DRIVER "' '" + list.toStdString() +
                 "' 2>&1\"",
        &code);
    SCOPED_TRACE(out);
    ASSERT_EQ(code, 0) << "the program must end by itself";
    const Lines lines = tabLines(out);

    struct Expect {
        int row;
        const char* address;
        const char* status;
        const char* port;
        const char* reason;  // the status cell's tool tip
    };
    for (const Expect& e :
         {Expect{0, "198.18.4.100", "Open", "80", ""}, Expect{1, "198.18.4.100", "Closed", "81", ""},
          Expect{2, "198.18.4.100", "Timeout", "82", ""},
          Expect{3, "198.18.4.100", "Error", "83", "198.18.4.100: destination unreachable, port unreachable"},
          Expect{4, "198.18.4.100", "Error", "84",
                 "198.18.4.100: destination unreachable, communication administratively prohibited"},
          Expect{5, "198.18.4.100", "Error", "85", "198.18.4.100: destination unreachable, host unreachable"},
          Expect{6, "", "Error", "80", "Host not found: nosuch"},
          Expect{7, "", "Error", "abc", "\"abc\" is neither a port number nor a known service name."},
          Expect{8, "2001:db8:4::100", "Open", "80", ""}, Expect{9, "2001:db8:4::100", "Closed", "81", ""},
          Expect{10, "2001:db8:4::100", "Error", "84",
                 "2001:db8:4::100: destination unreachable, communication with destination administratively "
                 "prohibited"}}) {
        const auto row = find(lines, "server", e.row);
        ASSERT_EQ(row.size(), 10u) << "row " << e.row;
        EXPECT_EQ(row[3], e.address) << "row " << e.row;  // IP Address
        EXPECT_EQ(row[5], e.port) << "row " << e.row;
        EXPECT_EQ(row[6], e.status) << "row " << e.row;
        // The reason comes first (the driver prints the tooltip's break as " | "); a
        // row whose probes were answered or lost tells them instead.
        if (*e.reason) EXPECT_EQ(row[9].substr(0, row[9].find(" | ")), e.reason) << "row " << e.row;
        else EXPECT_EQ(row[9].rfind("Sent 3, ", 0), 0u) << "row " << e.row << ": " << row[9];
    }
    EXPECT_EQ(find(lines, "server", 0)[4], "http");
    EXPECT_NE(find(lines, "server", 0)[7], "");  // a round-trip time
    // The bar counted the results as they came (every value it took is seen, at
    // least the nine of the first three rows), out of three per checked row; the
    // walk hid it.
    const auto progress = find(lines, "progress");
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[2], "33");
    EXPECT_GE(std::stoi(progress[1]), 9);
    EXPECT_EQ(progress[3], "hidden");
    EXPECT_EQ(find(lines, "button")[1], "Rerun All Tests");

    // The routers' rows, then the destination.
    const std::map<int, std::string> routers = {{0, "198.18.1.1"}, {1, "198.18.2.2"}, {2, "198.18.3.3"}};
    for (const auto& [hop, address] : routers) {
        const auto row = find(lines, "hop", hop);
        ASSERT_GE(row.size(), 4u) << "hop " << hop;
        EXPECT_EQ(row[3], address);
    }
    const auto last = find(lines, "hop", 3);
    ASSERT_GE(last.size(), 5u);
    EXPECT_EQ(last[4], "Destination reached, port open.");
    EXPECT_EQ(last[3], "198.18.4.100");
    EXPECT_NE(last[5], "") << "the destination's row has its round-trip time";

    // The prohibited port: the routers, then a row that names the message and its sender.
    const auto refused = find(lines, "prohibited", 3);
    ASSERT_GE(refused.size(), 6u);
    EXPECT_EQ(refused[3], "198.18.4.100");
    EXPECT_EQ(refused[4], "198.18.4.100: destination unreachable, communication administratively prohibited");
    EXPECT_EQ(refused[5], "  *  ");

    EXPECT_EQ(find(lines, "second trace")[1], "running");
    const std::vector<std::string> first = find(lines, "first trace");
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[1], "running") << "the second trace stopped the first";
    EXPECT_NE(first[2], "0 rows");
    EXPECT_EQ(find(lines, "document closed")[1], "4 traces") << "the trace windows outlive the document window";
    EXPECT_EQ(find(lines, "exit")[1], "0");
}

TEST(ServerListLab, RerunAllTestsTraceAndCloseThroughTheWindowProgram) { rerunAllTestsTraceAndClose(1); }

// The same walk with eight servers at once, through one helper.
TEST(ServerListLab, RerunAllTestsWithServersAtOnceThroughTheWindowProgram) { rerunAllTestsTraceAndClose(8); }

}  // namespace
