// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/numeric.h"

#include <cmath>

namespace tarnview {

namespace {

// Inclusive int32 range as doubles; a rounded value outside it cannot be represented.
constexpr double kLowest = -2147483648.0;
constexpr double kHighest = 2147483647.0;

std::int32_t toInt32OrInvalid(double integral) {
    if (!std::isfinite(integral) || integral < kLowest || integral > kHighest) {
        return kInvalidInteger;
    }
    return static_cast<std::int32_t>(integral);
}

}  // namespace

std::int32_t floorToInt32(double value) {
    return toInt32OrInvalid(std::floor(value));
}

}  // namespace tarnview
