// SPDX-License-Identifier: GPL-3.0-or-later
// Where the channel sits in a radio's span, and the dial a click on the span asks for. Radio
// frequencies in Hz.
#pragma once

#include "iq/iq_front_end.h"

namespace tarnview {

// The picture carrier's place in the received audio.
inline constexpr double kCarrierAudioHz = 1500;
// How wide the channel is marked: the audio the front end passes, rounded up.
inline constexpr double kChannelWidthHz = 3000;
// The finest dial step a click gives: the carrier tune slider covers what is finer.
inline constexpr double kFinestDialStepHz = 10;

struct FrequencyRange {
    double lowHz = 0;
    double highHz = 0;
};

// The radio frequencies that become the channel's audio: above the dial for the upper
// sideband, below it for the lower, both sides for AM.
FrequencyRange channelRange(double dialHz, Sideband sideband);

// The dial step for a span drawn at `hzPerPixel`: the smallest of 10, 20, 50, 100, 200, … Hz
// that is no finer than a pixel, since a click is only that precise.
double dialStep(double hzPerPixel);

// The dial that puts a picture carrier at `carrierHz` at 1500 Hz in the audio, rounded to
// `stepHz`. AM has its carrier at the dial itself.
double dialForCarrier(double carrierHz, Sideband sideband, double stepHz);

}  // namespace tarnview
