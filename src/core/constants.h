// SPDX-License-Identifier: GPL-3.0-or-later
// Packet geometry and the single-precision constants of the signal path.
#pragma once

#include <numbers>

namespace tarnview {

inline constexpr int kSampleRate = 8000;         // audio samples per second
inline constexpr int kSymbolsPerPacket = 612;    // 2000 symbols per second
inline constexpr int kSamplesPerPacket = 2448;   // 4 audio samples per symbol
inline constexpr int kBasebandPerPacket = 1224;  // 2 complex baseband samples per symbol
inline constexpr int kPreambleSymbols = 80;
inline constexpr int kPreamblePeriod = 31;
inline constexpr int kFilterTaps = 43;
inline constexpr int kBasebandBufferLength = 3 * kBasebandPerPacket;  // the last three packets
inline constexpr int kLinesPerPacket = 3;
inline constexpr int kPacketsPerFrame = 32;
inline constexpr int kPixelsPerLine = 128;
inline constexpr int kBandColumns =
    2 * kPixelsPerLine + 1;  // 257: column 256 peeks at the next segment

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
inline constexpr double kNominalCarrierHz = 1500.0;

// Decimal constants the receiver holds in single precision; they are widened, never re-rounded,
// where they meet 64-bit arithmetic, so their exact values are those of the float.
inline constexpr double kNormaliseWeight = static_cast<double>(0.02F);
inline constexpr double kTemplateScale = static_cast<double>(0.01F);
inline constexpr double kRlsGrowth = static_cast<double>(0.008F);
inline constexpr double kRlsNoise = static_cast<double>(0.01F);
inline constexpr double kCarrierTuneStepHz = static_cast<double>(22.87F);
inline constexpr double kWaterfallColumnDivisor = static_cast<double>(3.6F);
inline constexpr double kChartRowDivisor = static_cast<double>(2.4F);

}  // namespace tarnview
