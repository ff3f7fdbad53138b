// SPDX-License-Identifier: GPL-3.0-or-later
// Cuts a stream of native-endian 16-bit sample bytes into capture blocks of 1024 samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace tarnview {

inline constexpr std::size_t kCaptureBlockSamples = 1024;  // 128 ms at 8000 Hz
inline constexpr std::size_t kCaptureBlockBytes = 2 * kCaptureBlockSamples;

class BlockCutter {
  public:
    using Emit = std::function<void(std::span<const std::int16_t>)>;

    // Appends bytes as they arrive, however they are split (a sample may straddle two calls),
    // and emits every block that fills, in order. A partial block waits for the next call.
    void push(std::span<const char> bytes, const Emit& emit);

    // Emits the partial block as the short block it is (an odd last byte is dropped):
    // padding it to full length would repeat old samples.
    void flush(const Emit& emit);

    std::size_t pendingBytes() const { return filled_; }

  private:
    std::array<char, kCaptureBlockBytes> pending_{};
    std::size_t filled_ = 0;
    std::array<std::int16_t, kCaptureBlockSamples> block_{};
};

}  // namespace tarnview
