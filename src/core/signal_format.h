// SPDX-License-Identifier: GPL-3.0-or-later
// What sender and receiver must agree on: the preamble, the pulse filter and the colour matrix.
#pragma once

#include <array>

#include "core/complex.h"
#include "core/constants.h"

namespace tarnview {

inline constexpr int kTemplateLength = kPreambleSymbols + 1;  // the last entry is 0

namespace signal_format_detail {

// Bits b(n) = b(n-3) XOR b(n-5) from 0,1,0,1,1; bit 0 is +1 and bit 1 is -1.
constexpr std::array<double, kTemplateLength> buildPreambleSymbols() {
    std::array<int, kPreambleSymbols> bits{0, 1, 0, 1, 1};
    for (int n = 5; n < kPreambleSymbols; ++n) {
        bits[n] = bits[n - 3] ^ bits[n - 5];
    }
    std::array<double, kTemplateLength> symbols{};
    for (int n = 0; n < kPreambleSymbols; ++n) {
        symbols[n] = bits[n] == 0 ? 1.0 : -1.0;
    }
    symbols[kPreambleSymbols] = 0.0;
    return symbols;
}

inline constexpr std::array<double, kTemplateLength> kSymbols = buildPreambleSymbols();

constexpr std::array<ComplexSample, kTemplateLength> buildTemplate() {
    std::array<ComplexSample, kTemplateLength> entries{};
    for (int i = 0; i < kTemplateLength; ++i) {
        entries[i] = {kTemplateScale * kSymbols[i], 0.0};
    }
    return entries;
}

inline constexpr std::array<ComplexSample, kTemplateLength> kTemplate = buildTemplate();

}  // namespace signal_format_detail

// +1/-1 preamble values from the period-31 maximal-length recurrence, then a closing 0.0.
constexpr const std::array<double, kTemplateLength>& preambleSymbols() {
    return signal_format_detail::kSymbols;
}

// kTemplateScale times each preamble value, imaginary part 0; entry 80 is (0, 0).
constexpr const std::array<ComplexSample, kTemplateLength>& preambleTemplate() {
    return signal_format_detail::kTemplate;
}

// Root-raised-cosine low-pass for 4 audio samples per symbol, half power at 1000 Hz. The
// receiver filters with it; the sender shapes its preamble pulses with it.
inline constexpr std::array<double, kFilterTaps> kReceiveFilter = {
    -0.00177868490585, -0.0103341998675,  -0.00112763430547, 0.00228213234741,  0.00668936140064,
    0.00638440522604,  0.000235942310842, -0.00864959993006, -0.0136725348567,  -0.00910469000385,
    0.0048760975508,   0.0203811326578,   0.0253860155435,   0.0117128495191,   -0.0174006222407,
    -0.0455661423886,  -0.0498811611031,  -0.0135906928703,  0.0624522097793,   0.156547755698,
    0.234221010827,    0.264278252776,    0.234221010827,    0.156547755698,    0.0624522097793,
    -0.0135906928703,  -0.0498811611031,  -0.0455661423886,  -0.0174006222407,  0.0117128495191,
    0.0253860155435,   0.0203811326578,   0.0048760975508,   -0.00910469000385, -0.0136725348567,
    -0.00864959993006, 0.000235942310842, 0.00638440522604,  0.00668936140064,  0.00228213234741,
    -0.00112763430547, -0.0103341998675,  -0.00177868490585};

// The colour matrix: luminance weights and the gains of the two colour differences, held in
// single precision like the other decimal constants.
inline constexpr double kRedGain = static_cast<double>(1.4F);
inline constexpr double kBlueGain = static_cast<double>(1.77F);
inline constexpr double kBlueWeight = static_cast<double>(0.1F);
inline constexpr double kRedWeight = static_cast<double>(0.3F);
inline constexpr double kGreenWeight = static_cast<double>(0.6F);

}  // namespace tarnview
