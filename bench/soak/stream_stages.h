// SPDX-License-Identifier: GPL-3.0-or-later
// Channel impairments that run sample by sample with fixed memory, so a day of simulated
// reception needs no more memory than a minute: a sender clock whose ratio can change while
// running, a carrier shift whose offset can jump, and seeded white Gaussian noise.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "transmit/filter_design.h"

namespace tarnview {

// Reads the input at positions n / ratio with a Kaiser-windowed sinc of 32 taps (256 tabulated
// fractional positions, linear interpolation between them). Above 1 the signal is stretched,
// as from a sender whose clock runs slow. The ratio may change between samples; the read
// position runs on without a jump.
class ClockStretcher {
  public:
    ClockStretcher();

    void setRatio(double ratio) { step_ = 1.0 / ratio; }

    // Takes one input sample and appends the output samples it completes (0, 1 or 2 for
    // ratios near 1) to `out`.
    void push(double sample, std::vector<double>& out);

  private:
    static constexpr int kHalf = kInterpolatorHalf;
    static constexpr int kTaps = kInterpolatorTaps;
    static constexpr int kPhases = kInterpolatorPhases;
    static constexpr std::size_t kHistory = 64;  // power of two, more than kTaps

    InterpolatorTable table_;
    std::array<double, kHistory> history_{};
    std::int64_t received_ = 0;  // input samples pushed so far
    std::int64_t whole_ = 0;     // integer part of the next read position
    double fraction_ = 0.0;      // its fractional part, 0..1
    double step_ = 1.0;
};

// Moves every frequency by the offset: a 255-tap Hilbert filter (Blackman window) gives the
// analytic signal, which a complex oscillator turns. One output per input, 127 samples late.
// The oscillator's phase runs on when the offset changes, as with a drifting radio.
class FrequencyShifter {
  public:
    FrequencyShifter();

    void setOffsetHz(double offsetHz) { cyclesPerSample_ = offsetHz / 8000.0; }
    double push(double sample);

  private:
    static constexpr int kHalf = kHilbertHalf;
    static constexpr std::size_t kHistory = 256;  // power of two, more than 2 * kHalf + 1

    std::array<double, (kHalf + 1) / 2> oddTaps_{};  // taps at n = 1, 3, ..., kHalf
    std::array<double, kHistory> history_{};
    std::uint64_t received_ = 0;
    double phaseCycles_ = 0.0;  // 0..1, reduced every sample so it stays precise for days
    double cyclesPerSample_ = 0.0;
};

// Box-Muller on a 64-bit Mersenne Twister, both outputs used: a seed gives the same noise with
// every standard library.
class GaussianNoise {
  public:
    explicit GaussianNoise(std::uint64_t seed) : generator_(seed) {}
    double next();  // unit deviation

  private:
    double uniformOpen();

    std::mt19937_64 generator_;
    double spare_ = 0.0;
    bool haveSpare_ = false;
};

}  // namespace tarnview
