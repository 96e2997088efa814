#include "cli/StatisticsOutput.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

#include "cli/Progress.h"
#include "cli/TerminalText.h"
#include "net/TextHelpers.h"
#include "results/StatisticsCells.h"

namespace cli {

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string leadingText(const std::vector<TextColumn>& leading) {
    std::string text;
    for (const TextColumn& c : leading) text += formatString("%-*s ", c.width, c.text.c_str());
    return text;
}

}  // namespace

std::string statisticsTextHeader(const std::vector<TextColumn>& leading) {
    return trimmed(leadingText(leading) + formatString("%5s  %-20s %8s %8s %8s %8s %8s %8s", "Sent", "Loss", "Last",
                                                       "Best", "Mean", "Worst", "StDev", "Jitter"));
}

std::string statisticsTextLine(const std::vector<TextColumn>& leading, const results::ProbeStatistics& s,
                               bool rateLimited) {
    const results::StatisticsCells c = results::statisticsCells(s, rateLimited);
    return trimmed(leadingText(leading) + formatString("%5s  %-20s %8s %8s %8s %8s %8s %8s", c.sent.c_str(),
                                                       c.loss.c_str(), c.last.c_str(), c.best.c_str(),
                                                       c.mean.c_str(), c.worst.c_str(), c.stdDev.c_str(),
                                                       c.jitter.c_str()));
}

int columnWidth(const std::string& title, const std::vector<std::string>& texts, int least) {
    std::size_t width = std::max<std::size_t>(static_cast<std::size_t>(least), title.size());
    for (const std::string& t : texts) width = std::max(width, t.size());
    return static_cast<int>(std::min<std::size_t>(width, 39));
}

BlockPrinter::BlockPrinter() : terminal_(Progress::takesEscapes(STDOUT_FILENO)) {}

void BlockPrinter::print(const std::vector<std::string>& lines) {
    if (terminal_ && shownLines_ > 0) std::printf("\033[%dA\033[J", shownLines_);  // back to the block's top
    for (const std::string& line : lines) std::printf("%s\n", terminalText(line).c_str());
    std::fflush(stdout);
    shownLines_ = static_cast<int>(lines.size());
}

}  // namespace cli
