// SPDX-License-Identifier: GPL-3.0-or-later
// Where the channel sits in a radio's span, and the dial a click on the span asks for. Radio
// frequencies in Hz.
#pragma once

#include "iq/iq_front_end.h"

namespace tarnview {

// The finest dial step a click gives: the carrier tune slider covers what is finer.
inline constexpr double kFinestDialStepHz = 10;

// The radio frequencies that become the channel's audio (channelEdges about the dial).
FrequencyRange channelRange(double dialHz, Sideband sideband);

// The dial step for a span drawn at `hzPerPixel`: the smallest of 10, 20, 50, 100, 200, … Hz
// that is no finer than a pixel, since a click is only that precise.
double dialStep(double hzPerPixel);

// The dial that puts a picture carrier at `carrierHz` at 1500 Hz in the audio, rounded to
// `stepHz`. AM has its carrier at the dial itself.
double dialForCarrier(double carrierHz, Sideband sideband, double stepHz);

}  // namespace tarnview
