#include "cli/StatisticsOutput.h"

#include <cstdio>

#include <unistd.h>

#include "cli/Progress.h"
#include "net/TextHelpers.h"
#include "results/StatisticsCells.h"

namespace cli {

namespace {

std::optional<double> asDouble(std::optional<std::int64_t> v) {
    if (!v) return std::nullopt;
    return static_cast<double>(*v);
}

void optionalNumber(JsonWriter& json, std::optional<double> v) {
    if (v) json.number(*v);
    else json.null();
}

std::string csvNumber(std::optional<double> v) {
    if (!v) return {};
    std::string s = formatString("%.3f", *v);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

void writeStatistics(JsonWriter& json, const results::ProbeStatistics& s, bool rateLimited) {
    json.beginObject();
    json.key("sent");
    json.value(s.sent());
    json.key("answered");
    json.value(s.answered());
    json.key("loss_percent");
    json.number(s.lossPercent());
    json.key("loss_is_rate_limit");
    json.value(rateLimited);
    json.key("last_us");
    json.optionalValue(s.last());
    json.key("best_us");
    json.optionalValue(s.best());
    json.key("mean_us");
    optionalNumber(json, s.mean());
    json.key("worst_us");
    json.optionalValue(s.worst());
    json.key("stddev_us");
    optionalNumber(json, s.stdDev());
    json.key("jitter_us");
    optionalNumber(json, s.jitter());
    json.endObject();
}

std::vector<std::string> statisticsCsvHeader() {
    return {"sent",    "answered", "loss_percent", "loss_is_rate_limit", "last_us",
            "best_us", "mean_us",  "worst_us",     "stddev_us",          "jitter_us"};
}

std::vector<std::string> statisticsCsvFields(const results::ProbeStatistics& s, bool rateLimited) {
    return {std::to_string(s.sent()),      std::to_string(s.answered()), csvNumber(s.lossPercent()),
            rateLimited ? "true" : "false", csvNumber(asDouble(s.last())), csvNumber(asDouble(s.best())),
            csvNumber(s.mean()),           csvNumber(asDouble(s.worst())), csvNumber(s.stdDev()),
            csvNumber(s.jitter())};
}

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
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    shownLines_ = static_cast<int>(lines.size());
}

}  // namespace cli
