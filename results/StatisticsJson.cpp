#include "results/StatisticsJson.h"

#include "net/TextHelpers.h"

namespace results {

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

}  // namespace

void writeStatistics(JsonWriter& json, const ProbeStatistics& s, bool rateLimited) {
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

std::vector<std::string> statisticsCsvFields(const ProbeStatistics& s, bool rateLimited) {
    return {std::to_string(s.sent()),      std::to_string(s.answered()), csvNumber(s.lossPercent()),
            rateLimited ? "true" : "false", csvNumber(asDouble(s.last())), csvNumber(asDouble(s.best())),
            csvNumber(s.mean()),           csvNumber(asDouble(s.worst())), csvNumber(s.stdDev()),
            csvNumber(s.jitter())};
}

}  // namespace results
