// A row's statistics in the command line's three forms: a JSON object of
// numbers, CSV fields, and the compact text table of a watched trace or test.
// The windows' export writes the same JSON and CSV through these.
#pragma once

#include <string>
#include <vector>

#include "cli/JsonWriter.h"
#include "results/ProbeStatistics.h"

namespace cli {

// {"sent": 30, "answered": 16, "loss_percent": 46.667, "loss_is_rate_limit": true,
//  "last_us": 120, "best_us": 98, "mean_us": 130.5, "worst_us": 410, "stddev_us": 40.1,
//  "jitter_us": 22.3}; times are null before the first answer (jitter before the second).
void writeStatistics(JsonWriter& json, const results::ProbeStatistics& s, bool rateLimited);

// The CSV columns after a row's own ones, and their values (µs, empty for none).
std::vector<std::string> statisticsCsvHeader();
std::vector<std::string> statisticsCsvFields(const results::ProbeStatistics& s, bool rateLimited);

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
