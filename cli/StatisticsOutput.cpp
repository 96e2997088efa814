#include "cli/StatisticsOutput.h"

#include "cli/TerminalText.h"

#include <cstdio>

#include <unistd.h>

#include "cli/Progress.h"
#include "net/TextHelpers.h"
#include "results/StatisticsCells.h"

namespace cli {

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

std::string statisticsTextHeader(int labelWidth, const std::string& label, const std::string& address) {
    return trimmed(formatString("%-*s %-15s %5s  %-20s %8s %8s %8s %8s %8s %8s", labelWidth, label.c_str(), address.c_str(),
                                "Sent", "Loss", "Last", "Best", "Mean", "Worst", "StDev", "Jitter"));
}

std::string statisticsTextLine(int labelWidth, const std::string& label, const std::string& address,
                               const results::ProbeStatistics& s, bool rateLimited) {
    const results::StatisticsCells c = results::statisticsCells(s, rateLimited);
    return trimmed(formatString("%-*s %-15s %5s  %-20s %8s %8s %8s %8s %8s %8s", labelWidth, label.c_str(), address.c_str(),
                                c.sent.c_str(), c.loss.c_str(), c.last.c_str(), c.best.c_str(), c.mean.c_str(),
                                c.worst.c_str(), c.stdDev.c_str(), c.jitter.c_str()));
}

BlockPrinter::BlockPrinter() : terminal_(Progress::takesEscapes(STDOUT_FILENO)) {}

void BlockPrinter::print(const std::vector<std::string>& lines) {
    if (terminal_ && shownLines_ > 0) std::printf("\033[%dA\033[J", shownLines_);  // back to the block's top
    for (const std::string& line : lines) std::printf("%s\n", terminalText(line).c_str());
    std::fflush(stdout);
    shownLines_ = static_cast<int>(lines.size());
}

}  // namespace cli
