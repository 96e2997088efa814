// A row's statistics as the documents carry them: a JSON object of numbers and
// CSV fields, the same for tolvane-cli and the windows' export.
#pragma once

#include <string>
#include <vector>

#include "results/JsonWriter.h"
#include "results/ProbeStatistics.h"

namespace results {

// {"sent": 30, "answered": 16, "loss_percent": 46.667, "loss_is_rate_limit": true,
//  "last_us": 120, "best_us": 98, "mean_us": 130.5, "worst_us": 410, "stddev_us": 40.1,
//  "jitter_us": 22.3}; times are null before the first answer (jitter before the second).
void writeStatistics(JsonWriter& json, const ProbeStatistics& s, bool rateLimited);

// The CSV columns after a row's own ones, and their values (µs, empty for none).
std::vector<std::string> statisticsCsvHeader();
std::vector<std::string> statisticsCsvFields(const ProbeStatistics& s, bool rateLimited);

}  // namespace results
