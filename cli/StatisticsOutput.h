// A row's statistics in the compact text table of a watched trace or test
// (the JSON and CSV forms are results/StatisticsJson.h).
#pragma once

#include <string>
#include <vector>

#include "results/ProbeStatistics.h"

namespace cli {

// A leading column of the table: its text and its least width.
struct TextColumn {
    std::string text;
    int width;
};

// One line of the compact text table: the leading columns (hop or name,
// address, host name), then Sent, Loss, Last, Best, Mean, Worst, StDev and
// Jitter in ms.
std::string statisticsTextHeader(const std::vector<TextColumn>& leading);
std::string statisticsTextLine(const std::vector<TextColumn>& leading, const results::ProbeStatistics& s,
                               bool rateLimited);

// The width of a column that holds title and every text of texts: at least
// least (15 fits a dotted IPv4 address), at most 39 (the longest IPv6 text).
int columnWidth(const std::string& title, const std::vector<std::string>& texts, int least = 15);

// Redraws a block of lines in place on a terminal that takes escape sequences
// (Progress::takesEscapes); elsewhere it prints each block as plain lines after the last.
class BlockPrinter {
public:
    BlockPrinter();
    void print(const std::vector<std::string>& lines);
    bool redrawsInPlace() const { return terminal_; }

private:
    bool terminal_;
    int shownLines_ = 0;
};

}  // namespace cli
