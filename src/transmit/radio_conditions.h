// SPDX-License-Identifier: GPL-3.0-or-later
// Radio conditions the channel simulator does not model on its own, applied to the audio it
// gives without noise: slow fading, an interfering tone, white noise measured against the
// unfaded signal, and a transmission that stops and gives way to another.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarnview {

struct RadioConditions {
    std::optional<double> snrDb{};  // against the mean power of the signal before fading
    double fadeDepthDb = 0.0;       // the gain falls this far below the peak, 0: no fading
    double fadeRateHz = 0.0;        // fades a second
    double toneHz = 0.0;            // 0: no tone
    double toneBelowSignalDb = 0.0;
    std::uint64_t seed = 1;
};

// Throws std::invalid_argument for a negative fade depth or rate, or a tone outside 0..4000 Hz.
std::vector<std::int16_t> applyRadioConditions(std::span<const std::int16_t> signal,
                                               const RadioConditions& conditions);

// A sender whose carrier wanders: a drift from the start, and a step at a given moment.
struct CarrierPath {
    double driftHzPerSecond = 0.0;
    double stepHz = 0.0;
    double stepAtSecond = 0.0;
};

// Every frequency of the signal moves along the path (an ideal single-sideband shift).
std::vector<std::int16_t> moveCarrier(std::span<const std::int16_t> signal,
                                      const CarrierPath& path);

// A sender whose clock ratio (output over input duration, as ChannelSettings::clockRatio)
// starts at `ratio` and changes by `ratioChangePerMinute` every minute of output.
std::vector<std::int16_t> driftClock(std::span<const std::int16_t> signal, double ratio,
                                     double ratioChangePerMinute);

// The first transmission, then `gapSamples` of silence, then the second.
std::vector<std::int16_t> joinWithGap(std::span<const std::int16_t> first, std::int64_t gapSamples,
                                      std::span<const std::int16_t> second);

}  // namespace tarnview
