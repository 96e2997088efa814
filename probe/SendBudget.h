// What one helper may send, whatever it is asked: at most kFramesPerRun probes
// and resets in all, and at most kFramesPerSecond of them within any one
// second. The front ends stay well below both: their largest request to one
// helper is a batch of 4096 port tests (3 probes and at most 3 resets each:
// 24576 frames over many seconds), and the fastest a fast trace of 255 TTLs x 10
// probes (2550 probes at once, and as many resets at most). With at most 64
// helpers per user (HelperLimit.h), one user can make the helpers send at most
// 64 x kFramesPerSecond frames a second.
//
//   SendBudget budget;
//   if (auto problem = budget.take(std::chrono::steady_clock::now())) fail(*problem);  // before each frame
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace probe {

constexpr std::uint32_t kFramesPerRun = 32768;
constexpr std::size_t kFramesPerSecond = 8192;

// Not a packet::PacketException: the run must end, not go on probing.
class SendBudgetExceeded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SendBudget {
public:
    using Clock = std::chrono::steady_clock;
    // Counts one frame sent at now; the refusal's sentence instead when the frame
    // would go past either limit (it is then not counted).
    std::optional<std::string> take(Clock::time_point now);
    // What the whole-run limit still allows.
    std::uint32_t framesLeft() const { return kFramesPerRun - sent_; }

private:
    std::uint32_t sent_ = 0;
    // The times of the last kFramesPerSecond frames, oldest at next_ once full.
    std::array<Clock::time_point, kFramesPerSecond> recent_{};
    std::size_t next_ = 0;
};

}  // namespace probe
