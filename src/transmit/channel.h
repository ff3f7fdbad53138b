// SPDX-License-Identifier: GPL-3.0-or-later
// Channel simulator: the impairments a received NBTV signal meets, applied to 8000 Hz audio.
//
// Applied in the order of a real path: the sender's sample clock, multipath echo, a carrier
// offset, noise at the receiver, its input gain with clipping, and finally a dropout.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tarnview {

struct ChannelSettings {
    // Signal power over noise power in the whole 0..4000 Hz band; nothing for no noise. The
    // signal power is that of the whole signal after the clock, echo and offset stages.
    std::optional<double> snrDb{};
    double carrierOffsetHz = 0.0;  // every frequency moves by this much
    // Ratio of output to input duration: above 1 stretches the signal, as a sender whose clock
    // runs slow; the receiver's Clock error slider corrects it at 2000 - 400000 (ratio - 1).
    double clockRatio = 1.0;
    int echoDelay = 0;               // samples, >= 0
    double echoGain = 0.0;           // relative to the direct path
    double gain = 1.0;               // applied last, before rounding and clipping to 16 bits
    std::int64_t silenceStart = 0;   // first sample of a burst of zeros in the output
    std::int64_t silenceLength = 0;  // 0: no burst
    std::uint64_t seed = 1;          // of the noise generator
};

// Limits of the settings: beyond them a channel is no longer a radio path, and an echo delay
// is history the simulator has to hold.
inline constexpr int kMaximumEchoDelay = 8000 * 60;
inline constexpr double kMaximumEchoGain = 10.0;
inline constexpr double kMaximumSnrDb = 200.0;

// Throws std::invalid_argument for settings that make no sense (a clock ratio outside
// 0.9..1.1, an echo delay outside 0..kMaximumEchoDelay, an echo gain beyond 10 either way, a
// negative silence, a gain that is negative or not finite, a carrier offset beyond 1000 Hz or
// an SNR beyond 200 dB either way).
void validateChannelSettings(const ChannelSettings& settings);

// The whole chain; the output is 16-bit audio again.
std::vector<std::int16_t> simulateChannel(std::span<const std::int16_t> input,
                                          const ChannelSettings& settings);

// The same chain over a stream of any length: the same samples come out as from
// simulateChannel, bit for bit, while memory holds only the filters' reach and the echo delay.
// Noise is set by the mean power of the whole signal after the clock, echo and offset stages,
// so a stream with noise is run twice: through ChannelPowerMeter first, then through
// ChannelStream with the power it found.
struct ChannelStages;

class ChannelPowerMeter {
  public:
    explicit ChannelPowerMeter(const ChannelSettings& settings);  // throws as validate does
    ~ChannelPowerMeter();
    ChannelPowerMeter(const ChannelPowerMeter&) = delete;
    ChannelPowerMeter& operator=(const ChannelPowerMeter&) = delete;

    void push(std::span<const std::int16_t> input);
    double finish();  // the mean power, as addNoise computes it

  private:
    void add(const std::vector<double>& samples);

    std::unique_ptr<ChannelStages> stages_;
    std::vector<double> impaired_;
    double sum_ = 0.0;
    std::uint64_t count_ = 0;
};

class ChannelStream {
  public:
    // meanPower: what ChannelPowerMeter found; only used when the settings ask for noise.
    ChannelStream(const ChannelSettings& settings, double meanPower);  // throws as validate does
    ~ChannelStream();
    ChannelStream(const ChannelStream&) = delete;
    ChannelStream& operator=(const ChannelStream&) = delete;

    // Appends the output samples that are ready. Throws std::overflow_error as gainAndClip.
    void push(std::span<const std::int16_t> input, std::vector<std::int16_t>& output);
    // The rest, once the input has ended.
    void finish(std::vector<std::int16_t>& output);

  private:
    void deliver(std::vector<std::int16_t>& output);

    struct Noise;

    ChannelSettings settings_;
    std::unique_ptr<ChannelStages> stages_;
    std::unique_ptr<Noise> noise_;  // none without noise
    std::vector<double> impaired_;
    std::int64_t produced_ = 0;
};

// The stages, on samples in 16-bit units.

// Reads the input at positions n / ratio with a windowed-sinc interpolator; the output has
// round(size * ratio) samples.
std::vector<double> resampleByRatio(std::span<const double> input, double ratio);

// y[n] = x[n] + gain * x[n - delay].
std::vector<double> addEcho(std::span<const double> input, int delay, double gain);

// Moves every frequency up by offsetHz: the analytic signal from a Hilbert filter, turned by
// e^(j 2 pi offset n / 8000), real part. Frequencies below about 100 Hz and above 3900 Hz are
// not shifted cleanly.
std::vector<double> shiftFrequency(std::span<const double> input, double offsetHz);

// Adds white Gaussian noise of the power that gives the SNR over the input's mean power.
std::vector<double> addNoise(std::span<const double> input, double snrDb, std::uint64_t seed);

// Scales, rounds to the nearest integer and clips to the 16-bit range. Throws
// std::overflow_error for a sample that is not finite after scaling.
std::int16_t gainAndClip(double sample, double gain);
std::vector<std::int16_t> applyGainAndClip(std::span<const double> input, double gain);

// Sets `length` samples from `start` to zero, as far as the signal reaches.
void insertSilence(std::span<std::int16_t> signal, std::int64_t start, std::int64_t length);

}  // namespace tarnview
