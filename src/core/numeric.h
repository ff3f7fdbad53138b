// Float-to-integer conversions with the receiver's exact rounding rules.
#pragma once

#include <cstdint>

namespace tarnview {

// The value every conversion yields for NaN, infinities and values outside int32.
inline constexpr std::int32_t kInvalidInteger = INT32_MIN;

// Nearest integer, halves to the even neighbour (2.5 -> 2, -50.5 -> -50).
std::int32_t roundHalfEven(double value);

// Largest integer not above the value.
std::int32_t floorToInt32(double value);

}  // namespace tarnview
