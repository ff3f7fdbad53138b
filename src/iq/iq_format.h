// SPDX-License-Identifier: GPL-3.0-or-later
// Raw IQ sample layouts as radios and their tools write them, and their conversion to complex
// samples at full scale 1.0.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tarnview {

// Interleaved I then Q: unsigned 8 bits (offset 127.5), signed 8 bits, signed 16 bits
// little-endian, 32-bit floats little-endian.
enum class IqFormat { kCu8, kCs8, kCs16, kCf32 };

std::optional<IqFormat> parseIqFormat(std::string_view text);  // "cu8" "cs8" "cs16" "cf32"
std::string_view iqFormatName(IqFormat format);
std::size_t bytesPerSample(IqFormat format);  // per complex sample

// Turns a byte stream cut anywhere into complex samples: a sample split between two calls is
// completed by the next one, so reads of any size give the same samples.
class IqConverter {
  public:
    explicit IqConverter(IqFormat format);

    // Appends the samples the bytes complete. A non-finite float becomes 0 and is counted.
    void convert(std::span<const std::byte> bytes, std::vector<std::complex<float>>& samples);

    // Bytes of a sample not yet complete: at the end of a stream, a truncated last sample.
    std::size_t pendingBytes() const { return pendingCount_; }
    std::uint64_t nonFiniteValues() const { return nonFiniteValues_; }
    IqFormat format() const { return format_; }

  private:
    std::complex<float> decode(const std::byte* sample);

    IqFormat format_;
    std::size_t sampleBytes_;
    std::byte pending_[8]{};
    std::size_t pendingCount_ = 0;
    std::uint64_t nonFiniteValues_ = 0;
};

}  // namespace tarnview
