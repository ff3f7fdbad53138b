// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_files/raw_rate_converter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "audio_files/audio_file.h"

namespace tarnview {

namespace {

// Input samples resampled at a time: the scratch buffers stay this small whatever is pushed.
constexpr std::size_t kChunkSamples = 4096;
// The file reader's scaling: libsndfile maps 16-bit samples to doubles by dividing by 32768.
constexpr double kSampleScale = 32768.0;

// Rounds before clamping, because the top of the range is lopsided: 1.0 scales to 32768, one more
// than 16 bits hold, and becomes 32767, while -1.0 gives exactly -32768. Resampling can also
// overshoot full scale, and casting such a value unclamped would be undefined.
std::int16_t toSample(double value) {
    return static_cast<std::int16_t>(
        std::clamp(std::nearbyint(value * kSampleScale), -32768.0, 32767.0));
}

}  // namespace

// Takes a long long so that a rate too large for an int can be judged before it is narrowed. Both
// bounds are themselves accepted.
std::string rawRateProblem(long long rate) {
    if (rate >= kMinimumFileRate && rate <= kMaximumFileRate) {
        return {};
    }
    return "unsupported sample rate " + std::to_string(rate) +
           " Hz (supported: " + std::to_string(kMinimumFileRate) + " to " +
           std::to_string(kMaximumFileRate) + " Hz)";
}

// Owns the soxr handle. A null resampler marks the 8000 Hz case, which push() and finish() test
// for. As a member already built when the constructor body runs, it is also released when that
// body throws.
struct RawRateConverter::Handles {
    soxr_t resampler = nullptr;

    ~Handles() {
        if (resampler != nullptr) {
            soxr_delete(resampler);
        }
    }
};

RawRateConverter::RawRateConverter(int inputRate)
    : inputRate_(inputRate), handles_(std::make_unique<Handles>()) {
    const std::string problem = rawRateProblem(inputRate);
    if (!problem.empty()) {
        throw std::invalid_argument(problem);
    }
    samples_.resize(kChunkSamples);
    if (inputRate == kOutputRate) {
        return;
    }
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One channel, doubles in and out. The null last argument leaves soxr's runtime settings at
    // their defaults.
    handles_->resampler = soxr_create(inputRate, kOutputRate, 1, &error, &io, &quality, nullptr);
    if (error != nullptr) {
        throw std::invalid_argument(std::string("cannot resample (") + error + ")");
    }
    input_.resize(kChunkSamples);
    // One chunk's output at the lowest rate, plus what the resampler holds back.
    output_.resize(kChunkSamples * kOutputRate / static_cast<std::size_t>(kMinimumFileRate) + 4096);
    // Holds as many values as output_, so whatever one soxr_process call produces fits after
    // rounding: at 5000 Hz, 4096 * 8000 / 5000 + 4096 = 10649.
    samples_.resize(output_.size());
}

// Defaulted here because Handles is incomplete in the header, and unique_ptr needs the whole type
// to delete it.
RawRateConverter::~RawRateConverter() = default;

void RawRateConverter::push(std::span<const std::int16_t> samples, const Sink& sink) {
    if (handles_->resampler == nullptr) {
        if (!samples.empty()) {
            sink(samples);
        }
        return;
    }
    while (!samples.empty()) {
        const std::size_t count = std::min(samples.size(), kChunkSamples);
        for (std::size_t i = 0; i < count; ++i) {
            input_[i] = static_cast<double>(samples[i]) / kSampleScale;
        }
        samples = samples.subspan(count);
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const soxr_error_t error =
            soxr_process(handles_->resampler, input_.data(), count, &consumed, output_.data(),
                         output_.size(), &produced);
        if (error != nullptr) {
            throw std::runtime_error(std::string("cannot resample (") + error + ")");
        }
        for (std::size_t i = 0; i < produced; ++i) {
            samples_[i] = toSample(output_[i]);
        }
        // Early chunks may yield nothing while the resampler fills, and the sink is not called
        // with an empty piece.
        if (produced > 0) {
            sink(std::span<const std::int16_t>(samples_.data(), produced));
        }
    }
}

void RawRateConverter::finish(const Sink& sink) {
    if (handles_->resampler == nullptr) {
        return;
    }
    // The null input tells soxr that the stream has ended. What it still holds is drained one
    // buffer at a time until a call produces nothing.
    for (;;) {
        std::size_t produced = 0;
        soxr_process(handles_->resampler, nullptr, 0, nullptr, output_.data(), output_.size(),
                     &produced);
        if (produced == 0) {
            return;
        }
        for (std::size_t i = 0; i < produced; ++i) {
            samples_[i] = toSample(output_[i]);
        }
        sink(std::span<const std::int16_t>(samples_.data(), produced));
    }
}

RawRateReader::RawRateReader(Source source, int inputRate)
    : source_(std::move(source)), converter_(inputRate), raw_(kChunkSamples) {}

std::size_t RawRateReader::read(std::span<std::int16_t> out) {
    std::size_t count = 0;
    const RawRateConverter::Sink keep = [this](std::span<const std::int16_t> converted) {
        pending_.insert(pending_.end(), converted.begin(), converted.end());
    };
    while (count < out.size()) {
        if (pendingStart_ == pending_.size()) {
            if (ended_) {
                break;
            }
            // Everything pending was handed out, so the buffer restarts from its beginning instead
            // of growing with the stream. Both lines belong together: pendingStart_ must never
            // pass the size.
            pending_.clear();
            pendingStart_ = 0;
            const std::size_t got = source_(raw_);
            if (got == 0) {
                // Remembered across calls, so later reads neither ask the source again nor finish
                // the converter twice.
                ended_ = true;
                converter_.finish(keep);
            } else {
                converter_.push(std::span<const std::int16_t>(raw_.data(), got), keep);
            }
            // Checks again before copying, since a chunk may have converted to nothing and the
            // source must then be asked for more.
            continue;
        }
        // Limited by the room left and by what is pending: with 700 pending and 1024 asked for,
        // 700 are copied and the next pass fetches more for the other 324.
        const std::size_t take = std::min(out.size() - count, pending_.size() - pendingStart_);
        std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_), take,
                    out.begin() + static_cast<std::ptrdiff_t>(count));
        pendingStart_ += take;
        count += take;
    }
    return count;
}

}  // namespace tarnview
