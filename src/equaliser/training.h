// SPDX-License-Identifier: GPL-3.0-or-later
// Decision-feedback training of the equaliser on a packet's preamble, and packet equalisation.
#pragma once

#include <cstdint>
#include <span>

#include "core/complex.h"
#include "core/constants.h"
#include "core/signal_format.h"
#include "equaliser/rls.h"

namespace tarnview {

// equalisedBuffer entries rewritten per packet: the two older blocks of basebandBuffer, which
// cover everything the picture decoder and the waterfall read.
inline constexpr int kEqualisedLength = 2 * kBasebandPerPacket;

// Training must agree on more preamble signs than this before the alignment is trusted.
inline constexpr std::int32_t kTrainingThreshold = 71;

// Loads source[position .. position + 15] into window entries 0..15 and returns Σ w_i·x_i over
// all 23 entries, the feedback entries included: position 0..3656.
ComplexSample equaliserOutput(EqualiserState& eq, std::int32_t position,
                              std::span<const ComplexSample, kBasebandBufferLength> source);

// One training step towards the real target; returns the output the taps gave before adapting.
// Afterwards the target is the newest feedback entry. Position as for equaliserOutput.
ComplexSample trainStep(EqualiserState& eq, std::int32_t position,
                        std::span<const ComplexSample, kBasebandBufferLength> source,
                        ComplexSample target);

// Trains on preamble symbol i at syncPosition + 2i towards template entry i + 1 and returns how
// many outputs had the sign of their target (0..78). Call after resetTaps and resetFactors.
// Reads source[syncPosition .. syncPosition + 173]: syncPosition 0..3498.
std::int32_t trainOnPreamble(EqualiserState& eq,
                             std::span<const ComplexSample, kBasebandBufferLength> source,
                             std::int32_t syncPosition);

// equalisedBuffer[k] = Σ_{i<16} basebandBuffer[k+i]·w_i for k = 0..2447; entry k estimates the
// symbol at basebandBuffer[k+2]. The feedback taps are not applied and later entries are kept.
void equalisePacket(const EqualiserState& eq,
                    std::span<const ComplexSample, kBasebandBufferLength> basebandBuffer,
                    std::span<ComplexSample, kBasebandBufferLength> equalisedBuffer);

}  // namespace tarnview
