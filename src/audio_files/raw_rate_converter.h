// SPDX-License-Identifier: GPL-3.0-or-later
// Raw 16-bit mono samples at any rate, brought to the receiver's 8000 Hz with libsoxr exactly as
// audio files are: the same scaling, the same quality and the same rounding back to 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarnview {

// Empty when the rate is usable for raw input, otherwise why not ("unsupported sample rate
// 0 Hz (supported: 5000 to 768000 Hz)"): the same range audio files may have.
std::string rawRateProblem(long long rate);

class RawRateConverter {
  public:
    using Sink = std::function<void(std::span<const std::int16_t>)>;

    // Throws std::invalid_argument with rawRateProblem's text for an unusable rate. At 8000 Hz
    // the samples pass through unchanged.
    explicit RawRateConverter(int inputRate);
    ~RawRateConverter();
    RawRateConverter(const RawRateConverter&) = delete;
    RawRateConverter& operator=(const RawRateConverter&) = delete;

    // Converts the samples, handing every piece of 8000 Hz output to the sink in order; the
    // resampler holds back a few milliseconds until later input or finish() pushes them out.
    void push(std::span<const std::int16_t> samples, const Sink& sink);
    // The end of the stream: what the resampler still holds.
    void finish(const Sink& sink);

    int inputRate() const { return inputRate_; }

  private:
    struct Handles;

    int inputRate_;
    std::unique_ptr<Handles> handles_;
    std::vector<double> input_;
    std::vector<double> output_;
    std::vector<std::int16_t> samples_;
};

// Pulls raw samples at any rate from `source` and hands out 8000 Hz samples, as
// AudioFileReader::read does: as many as asked for, fewer only at the end.
class RawRateReader {
  public:
    // Fills the span with raw samples and returns how many; 0 is the end of the stream.
    using Source = std::function<std::size_t(std::span<std::int16_t>)>;

    RawRateReader(Source source, int inputRate);
    std::size_t read(std::span<std::int16_t> out);

  private:
    Source source_;
    RawRateConverter converter_;
    std::vector<std::int16_t> raw_;
    std::vector<std::int16_t> pending_;  // converted, not handed out yet
    std::size_t pendingStart_ = 0;
    bool ended_ = false;
};

}  // namespace tarnview
