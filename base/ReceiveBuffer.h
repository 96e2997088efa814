// One received IPv4 packet (Ethernet header already removed): a fixed 64 KiB
// buffer and the number of bytes the read delivered. Readers look at no byte
// beyond size().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class ReceiveBuffer {
public:
    static constexpr std::size_t kCapacity = 65536;

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return size_; }
    void setSize(std::size_t n) { size_ = n < kCapacity ? n : kCapacity; }
    std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }
    // When the kernel received the frame (the capture's time stamp), in
    // microseconds of the real-time clock; 0 when the reader had none.
    std::int64_t arrivalUs() const { return arrivalUs_; }
    void setArrivalUs(std::int64_t us) { arrivalUs_ = us; }

private:
    std::array<std::uint8_t, kCapacity> bytes_{};
    std::size_t size_ = 0;
    std::int64_t arrivalUs_ = 0;
};
