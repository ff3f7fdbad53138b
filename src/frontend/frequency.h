// SPDX-License-Identifier: GPL-3.0-or-later
// Carrier offset: measured on the preamble, which repeats after 31 symbols, removed with a
// rotator whose phase runs on from packet to packet, and tracked for the strip chart.
#pragma once

#include <cstdint>
#include <span>

#include "core/complex.h"
#include "core/constants.h"
#include "core/fixed_text.h"

namespace tarnview {

inline constexpr int kFrequencyLag = 62;  // baseband samples between paired preamble symbols

// Angle over the lag -> radians per audio sample: 1/124, as the lag of 62 baseband samples is
// 124 audio samples, written to 12 digits. The decimal is the constant; 1.0 / 124 is another
// double and would move every estimate.
inline constexpr double kFrequencyScale = 0.008064516129;
static_assert(kFrequencyScale != 1.0 / (2 * kFrequencyLag));

// Negated estimate -> the value shown: 1/1240, so that the label reads 1240 * 2 pi / 8000, about
// 0.974, times the offset in hertz. Written to 13 digits; neither 1.0 / 1240 nor
// kFrequencyScale / 10 gives this double.
inline constexpr double kOffsetLabelDivisor = 0.0008064516129;
static_assert(kOffsetLabelDivisor != 1.0 / (20 * kFrequencyLag));
static_assert(kOffsetLabelDivisor != kFrequencyScale / 10);

// Preamble power at symbol centres over power between them; not finite for a zero region.
// Reads basebandBuffer[position .. position + 122]: position 0..3549.
double measureSignalQuality(std::span<const ComplexSample, kBasebandBufferLength> basebandBuffer,
                            std::int32_t position);

// The negated carrier offset in radians per audio sample, from the preamble at position.
// Reads basebandBuffer[position .. position + 160]: position 0..3511.
double estimateFrequencyOffset(std::span<const ComplexSample, kBasebandBufferLength> basebandBuffer,
                               std::int32_t position);

// Multiplies basebandBuffer[position .. position + 1223] by e^(-j correctionPhase), advancing
// the phase by step (radians per baseband sample) after each sample: position 0..2448.
void correctFrequency(std::span<ComplexSample, kBasebandBufferLength> basebandBuffer,
                      std::int32_t position, double step, double& correctionPhase);

// "Frequency offset = 9.7Hz": about 0.974 times the offset in hertz, one decimal.
void formatFrequencyLabel(double estimate, LabelText& label);

// Smoothed offset in hertz; follows minus the carrier offset.
double updateFrequencyTrack(double frequencyTrack, double estimate);

}  // namespace tarnview
