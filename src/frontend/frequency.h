// Carrier offset: measured on the preamble, which repeats after 31 symbols, removed with a
// rotator whose phase runs on from packet to packet, and tracked for the strip chart.
#pragma once

#include <cstdint>
#include <span>

#include "core/complex.h"
#include "core/fixed_text.h"

namespace tarnview {

inline constexpr int kFrequencyLag = 62;  // baseband samples between paired preamble symbols
inline constexpr double kFrequencyScale = 0.008064516129;  // angle over the lag -> rad per sample
inline constexpr double kOffsetLabelDivisor = 0.0008064516129;

// Preamble power at symbol centres over power between them; not finite for a zero region.
double measureSignalQuality(std::span<const ComplexSample> basebandBuffer, std::int32_t position);

// The negated carrier offset in radians per audio sample; also subtracted from correction.
double estimateFrequencyOffset(std::span<const ComplexSample> basebandBuffer, std::int32_t position,
                               double& correction);

// Multiplies basebandBuffer[position .. position + 1223] by e^(-j correctionPhase), advancing
// the phase by step (radians per baseband sample) after each sample.
void correctFrequency(std::span<ComplexSample> basebandBuffer, std::int32_t position, double step,
                      double& correctionPhase);

// "Frequency offset = 9.7Hz": about 0.974 times the offset in hertz, one decimal.
void formatFrequencyLabel(double estimate, LabelText& label);

// Smoothed offset in hertz; follows minus the carrier offset.
double updateFrequencyTrack(double frequencyTrack, double estimate);

}  // namespace tarnview
