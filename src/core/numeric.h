// SPDX-License-Identifier: GPL-3.0-or-later
// Float-to-integer conversions with the receiver's exact rounding rules.
#pragma once

#include <cmath>
#include <cstdint>

namespace tarnview {

// The value every conversion yields for NaN, infinities and values outside int32.
inline constexpr std::int32_t kInvalidInteger = INT32_MIN;

// Nearest integer, halves to the even neighbour (2.5 -> 2, -50.5 -> -50). Inline because the
// displays convert thousands of values per packet.
inline std::int32_t roundHalfEven(double value) {
    // Adding and removing 2^52 leaves no fraction bits, and the default round-to-nearest-even
    // mode rounds the sum exactly as wanted; the receiver never changes the rounding mode.
    constexpr double kNoFraction = 4503599627370496.0;  // 2^52
    if (!(std::fabs(value) < kNoFraction)) {
        return kInvalidInteger;  // NaN, infinities and anything far outside int32
    }
    const double shift = std::copysign(kNoFraction, value);
    const double rounded = (value + shift) - shift;
    if (rounded < -2147483648.0 || rounded > 2147483647.0) {
        return kInvalidInteger;
    }
    return static_cast<std::int32_t>(rounded);
}

// Largest integer not above the value.
std::int32_t floorToInt32(double value);

}  // namespace tarnview
