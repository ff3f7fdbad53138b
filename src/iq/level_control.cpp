// SPDX-License-Identifier: GPL-3.0-or-later
#include "iq/level_control.h"

#include <algorithm>
#include <cmath>

namespace tarnview {

namespace {

// A signal coming back from a fade (or a strong burst) is brought down within a few
// milliseconds, before it can clip. A fading signal is followed over half a second: slow
// enough that the short dips of the picture's own preamble and of noise leave the gain alone,
// fast enough to follow a 15 dB fade taking seconds.
constexpr double kAttackSeconds = 0.005;
constexpr double kDecaySeconds = 0.5;
// About -120 dBFS: below it the input holds no signal worth raising.
constexpr double kQuietestLevel = 1e-6;

double weightFor(double seconds, double sampleRate) {
    return 1.0 - std::exp(-1.0 / (seconds * sampleRate));
}

}  // namespace

LevelControl::LevelControl(double sampleRate)
    : attackWeight_(weightFor(kAttackSeconds, sampleRate)),
      decayWeight_(weightFor(kDecaySeconds, sampleRate)) {}

double LevelControl::gainFor(double envelope) {
    if (level_ == 0.0) {
        level_ = envelope;
    } else {
        const double weight = envelope > level_ ? attackWeight_ : decayWeight_;
        level_ += weight * (envelope - level_);
    }
    return kTargetEnvelope / std::max(level_, kQuietestLevel);
}

}  // namespace tarnview
