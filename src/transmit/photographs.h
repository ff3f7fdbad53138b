// SPDX-License-Identifier: GPL-3.0-or-later
// The photographs kept beside the transmitter, for tests and the quality table.
#pragma once

#include <string_view>

#include "core/canvas.h"

namespace tarnview {

// "chelsea" or "rocket" as a 128 x 96 canvas; throws std::runtime_error if the file is missing
// or not such a picture.
Canvas photograph(std::string_view name);

}  // namespace tarnview
