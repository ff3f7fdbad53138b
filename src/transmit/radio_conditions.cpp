// SPDX-License-Identifier: GPL-3.0-or-later
#include "transmit/radio_conditions.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

#include "transmit/filter_design.h"

namespace tarnview {

namespace {

// Impairs 16-bit audio in ways that vary over time: a fading gain with a tone and noise on top, a
// wandering carrier, a drifting sample clock, and a silent gap between two signals. Each function
// takes a whole signal and returns a new one, keeping no state between calls, so they can be
// chained in whatever order a caller needs. Time is counted from the first sample of the signal
// passed in. The carrier and clock functions take their filter tables from the shared filter
// designs.
constexpr double kAudioRate = 8000.0;

// An empty signal has power 0, which avoids dividing by zero.
double meanPower(std::span<const std::int16_t> signal) {
    double sum = 0.0;
    for (const std::int16_t sample : signal) {
        sum += static_cast<double>(sample) * sample;
    }
    return signal.empty() ? 0.0 : sum / static_cast<double>(signal.size());
}

}  // namespace

std::vector<std::int16_t> applyRadioConditions(std::span<const std::int16_t> signal,
                                               const RadioConditions& conditions) {
    if (conditions.fadeDepthDb < 0.0 || conditions.fadeRateHz < 0.0 || conditions.toneHz < 0.0 ||
        conditions.toneHz > kAudioRate / 2) {
        throw std::invalid_argument("radio conditions out of range");
    }
    const double power = meanPower(signal);
    // A sine of amplitude A has power A * A / 2, hence the factor 2. With a signal power of 5e7
    // and a tone 10 dB below, the tone's power is 5e6 and its amplitude about 3162.
    const double toneAmplitude =
        conditions.toneHz > 0.0
            ? std::sqrt(2.0 * power * std::pow(10.0, -conditions.toneBelowSignalDb / 10.0))
            : 0.0;
    const double noiseDeviation =
        conditions.snrDb ? std::sqrt(power * std::pow(10.0, -*conditions.snrDb / 10.0)) : 0.0;
    std::mt19937_64 random(conditions.seed);
    std::normal_distribution<double> noise(0.0, 1.0);

    std::vector<std::int16_t> out(signal.size());
    for (std::size_t n = 0; n < signal.size(); ++n) {
        const double t = static_cast<double>(n) / kAudioRate;
        // The gain in decibels swings between 0 and -depth, as a slow fade does.
        const double fadeDb = -0.5 * conditions.fadeDepthDb *
                              (1.0 - std::cos(2.0 * std::numbers::pi * conditions.fadeRateHz * t));
        // The fade scales the signal alone. Tone and noise are added afterwards at a constant
        // level, so the ratio to them worsens as the signal fades.
        double sample = signal[n] * std::pow(10.0, fadeDb / 20.0);
        sample += toneAmplitude * std::sin(2.0 * std::numbers::pi * conditions.toneHz * t);
        if (conditions.snrDb) {
            sample += noiseDeviation * noise(random);
        }
        // Clamping must come before the cast, as converting a double outside the 16-bit range is
        // undefined.
        out[n] = static_cast<std::int16_t>(std::clamp(std::round(sample), -32768.0, 32767.0));
    }
    return out;
}

std::vector<std::int16_t> moveCarrier(std::span<const std::int16_t> signal,
                                      const CarrierPath& path) {
    const std::vector<double> hilbert = buildHilbertTaps();
    const auto size = static_cast<std::int64_t>(signal.size());
    std::vector<std::int16_t> out(signal.size());
    for (std::int64_t n = 0; n < size; ++n) {
        double quadrature = 0.0;
        // Starts at -127 and steps by 2, so it visits just the odd taps; the even ones are zero.
        // Samples beyond either end count as zero, which makes the shift less accurate within 127
        // samples of the ends.
        for (int k = -kHilbertHalf; k <= kHilbertHalf; k += 2) {
            const std::int64_t index = n - k;
            if (index >= 0 && index < size) {
                quadrature += hilbert[k + kHilbertHalf] * signal[static_cast<std::size_t>(index)];
            }
        }
        // A drift of 10 Hz/s gives 0.5 * 10 * 2 * 2 = 20 cycles after 2 s, when the offset is 20
        // Hz. The step's term grows from zero at its moment, so the frequency jumps but the phase
        // does not.
        const double t = static_cast<double>(n) / kAudioRate;
        // The phase is the integral of the offset; whole cycles are taken out to keep it precise.
        const double cycles = 0.5 * path.driftHzPerSecond * t * t +
                              path.stepHz * std::max(0.0, t - path.stepAtSecond);
        const double angle = 2.0 * std::numbers::pi * (cycles - std::floor(cycles));
        const double sample =
            signal[static_cast<std::size_t>(n)] * std::cos(angle) - quadrature * std::sin(angle);
        out[static_cast<std::size_t>(n)] =
            static_cast<std::int16_t>(std::clamp(std::round(sample), -32768.0, 32767.0));
    }
    return out;
}

std::vector<std::int16_t> driftClock(std::span<const std::int16_t> signal, double ratio,
                                     double ratioChangePerMinute) {
    // The loop below walks the output and reads the input at a moving fractional position, ending
    // once that passes the input. The momentary ratio must therefore stay positive throughout.
    const InterpolatorTable table = buildInterpolatorTable();
    const auto size = static_cast<std::int64_t>(signal.size());
    const auto at = [&](std::int64_t index) {
        return index >= 0 && index < size ? signal[static_cast<std::size_t>(index)] : 0.0;
    };
    std::vector<std::int16_t> out;
    out.reserve(signal.size() + signal.size() / 50);
    double position = 0.0;  // in input samples
    for (std::int64_t n = 0; position < static_cast<double>(size); ++n) {
        const double whole = std::floor(position);
        // Position 10.3 gives scaled 76.8: row 76 blended 0.8 of the way to row 77, with the first
        // tap on input sample 10 - 15 = -5, which reads as zero. The row is at most 255, so the
        // next one exists thanks to the table's extra row.
        const double scaled = (position - whole) * kInterpolatorPhases;
        const auto phase = static_cast<int>(std::floor(scaled));
        const double blend = scaled - phase;
        const auto first = static_cast<std::int64_t>(whole) - (kInterpolatorHalf - 1);
        double sum = 0.0;
        for (int i = 0; i < kInterpolatorTaps; ++i) {
            const double tap = table[phase][i] + blend * (table[phase + 1][i] - table[phase][i]);
            sum += tap * at(first + i);
        }
        out.push_back(static_cast<std::int16_t>(std::clamp(std::round(sum), -32768.0, 32767.0)));
        const double minutes = static_cast<double>(n) / (60.0 * kAudioRate);
        // The ratio is output over input duration, so each output sample advances the input by its
        // inverse: about 0.990 at a ratio of 1.01.
        position += 1.0 / (ratio + ratioChangePerMinute * minutes);
    }
    return out;
}

std::vector<std::int16_t> joinWithGap(std::span<const std::int16_t> first, std::int64_t gapSamples,
                                      std::span<const std::int16_t> second) {
    std::vector<std::int16_t> out(first.begin(), first.end());
    // A negative gap counts as none.
    out.resize(out.size() + static_cast<std::size_t>(std::max<std::int64_t>(gapSamples, 0)), 0);
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

}  // namespace tarnview
