// A row's statistics in the compact text table of a watched trace or test
// (the JSON and CSV forms are results/StatisticsJson.h).
#pragma once

#include <string>
#include <vector>

#include "results/ProbeStatistics.h"

namespace cli {

// One line of the compact text table: LABEL (hop or name), ADDRESS, then Sent,
// Loss, Last, Best, Mean, Worst, StDev and Jitter in ms.
// labelWidth: 4 for hop numbers, wider for server names.
std::string statisticsTextHeader(int labelWidth, const std::string& label, const std::string& address);
std::string statisticsTextLine(int labelWidth, const std::string& label, const std::string& address,
                               const results::ProbeStatistics& s, bool rateLimited);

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
