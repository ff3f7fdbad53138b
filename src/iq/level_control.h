// SPDX-License-Identifier: GPL-3.0-or-later
// Automatic gain control for the demodulated audio: a level that follows a rising signal
// quickly and a falling one slowly, so fades are made up without the gain chasing every dip.
#pragma once

namespace tarnview {

// The envelope of the transmitter's carrier at its default level, in 16-bit units (-6 dBFS).
inline constexpr double kTargetEnvelope = 16384.0;

class LevelControl {
  public:
    // sampleRate: envelope readings per second.
    explicit LevelControl(double sampleRate);

    // The gain for this reading of the signal's envelope (full scale 1.0): kTargetEnvelope over
    // the followed level, bounded so that silence is not raised without limit.
    double gainFor(double envelope);

  private:
    double attackWeight_;  // share of the difference taken per reading while the level rises
    double decayWeight_;   // the same while it falls
    double level_ = 0.0;   // followed envelope, full scale 1.0; 0 until the first reading
};

}  // namespace tarnview
