#include "stream_stages.h"

#include <cmath>
#include <numbers>

namespace tarnview {

namespace {

constexpr double kCutoff = 0.9;  // of the Nyquist frequency: passes the 300..2700 Hz signal
constexpr double kKaiserBeta = 8.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

double sinc(double x) {
    return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

}  // namespace

ClockStretcher::ClockStretcher() : table_(kPhases + 1) {
    // Row p: the taps for a read position p / 256 past an input sample; tap i weights input
    // floor(position) - 15 + i. Each row is scaled to unit gain at 0 Hz.
    for (int p = 0; p <= kPhases; ++p) {
        const double fraction = static_cast<double>(p) / kPhases;
        double sum = 0.0;
        for (int i = 0; i < kTaps; ++i) {
            const double offset = (i - (kHalf - 1)) - fraction;
            const double r = offset / (kHalf + 1.0);
            const double window =
                std::abs(r) < 1.0
                    ? besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / besselI0(kKaiserBeta)
                    : 0.0;
            table_[p][i] = kCutoff * sinc(kCutoff * offset) * window;
            sum += table_[p][i];
        }
        for (double& tap : table_[p]) {
            tap /= sum;
        }
    }
}

void ClockStretcher::push(double sample, std::vector<double>& out) {
    history_[static_cast<std::size_t>(received_) & (kHistory - 1)] = sample;
    ++received_;
    // The read at whole_ needs inputs up to whole_ + 16.
    while (whole_ + kHalf < received_) {
        const double scaled = fraction_ * kPhases;
        const auto phase = static_cast<int>(std::floor(scaled));
        const double blend = scaled - phase;
        const auto& lower = table_[phase];
        const auto& upper = table_[phase + 1];
        const std::int64_t first = whole_ - (kHalf - 1);
        double sum = 0.0;
        for (int i = 0; i < kTaps; ++i) {
            const double tap = lower[i] + blend * (upper[i] - lower[i]);
            // Inputs before the first one are zero: the history starts cleared and negative
            // indices wrap onto slots not yet written.
            sum += tap * history_[static_cast<std::size_t>(first + i) & (kHistory - 1)];
        }
        out.push_back(sum);
        fraction_ += step_;
        const double carry = std::floor(fraction_);
        whole_ += static_cast<std::int64_t>(carry);
        fraction_ -= carry;
    }
}

FrequencyShifter::FrequencyShifter() {
    const double length = 2.0 * kHalf;
    for (std::size_t j = 0; j < oddTaps_.size(); ++j) {
        const int n = 2 * static_cast<int>(j) + 1;
        const double position = (n + kHalf) / length;
        const double window =
            0.42 - 0.5 * std::cos(kTwoPi * position) + 0.08 * std::cos(2.0 * kTwoPi * position);
        oddTaps_[j] = 2.0 / (std::numbers::pi * n) * window;
    }
}

double FrequencyShifter::push(double sample) {
    history_[received_ & (kHistory - 1)] = sample;
    // The output belongs to the input kHalf samples back, the centre of the filter.
    const std::uint64_t centre = received_ + kHistory - kHalf;
    ++received_;
    double quadrature = 0.0;
    // Antisymmetric taps: h(n) x(c - n) + h(-n) x(c + n) = h(n) (x(c - n) - x(c + n)).
    for (std::size_t j = 0; j < oddTaps_.size(); ++j) {
        const std::uint64_t n = 2 * j + 1;
        quadrature += oddTaps_[j] * (history_[(centre - n) & (kHistory - 1)] -
                                     history_[(centre + n) & (kHistory - 1)]);
    }
    const double angle = kTwoPi * phaseCycles_;
    const double inPhase = history_[centre & (kHistory - 1)];
    phaseCycles_ += cyclesPerSample_;
    phaseCycles_ -= std::floor(phaseCycles_);
    return inPhase * std::cos(angle) - quadrature * std::sin(angle);
}

double GaussianNoise::uniformOpen() {
    return (static_cast<double>(generator_() >> 11) + 1.0) * 0x1.0p-53;
}

double GaussianNoise::next() {
    if (haveSpare_) {
        haveSpare_ = false;
        return spare_;
    }
    const double radius = std::sqrt(-2.0 * std::log(uniformOpen()));
    const double angle = kTwoPi * uniformOpen();
    spare_ = radius * std::sin(angle);
    haveSpare_ = true;
    return radius * std::cos(angle);
}

}  // namespace tarnview
