// What the two halves of the history's reading share (WatchHistory.cpp, which
// opens the file, and WatchHistoryReadBack.cpp, which reads parts of it again):
// a text or null, a figure or null, a statistics object, a file error's text.
#pragma once

#include <cstring>
#include <optional>
#include <string>

#include "results/JsonCursor.h"

namespace results::historyFields {

inline std::string text(JsonCursor& in) { return in.readOptionalString().value_or(std::string()); }

inline float figure(std::optional<double> value, double scale) {
    return value ? static_cast<float>(*value * scale) : -1.0f;
}

// {"sent", "answered", "loss_percent", "mean_us", …}: the mean in ms and the loss.
inline void readStatistics(JsonCursor& in, float& meanMs, float& lossPercent) {
    if (in.readNull()) return;
    std::string scratch;
    in.beginObject();
    while (auto key = in.nextKey(scratch)) {
        if (*key == "mean_us") meanMs = figure(in.readOptionalNumber(), 0.001);
        else if (*key == "loss_percent") lossPercent = figure(in.readOptionalNumber(), 1.0);
        else in.skipValue();
    }
}

inline std::string fileError(const std::string& path, const char* what, int error) {
    return path + ": " + what + ": " + std::strerror(error);
}

}  // namespace results::historyFields
