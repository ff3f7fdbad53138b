// SPDX-License-Identifier: GPL-3.0-or-later
// One JSON object per completed packet, for following the receiver from a script.
#pragma once

#include <string>

#include "engine/receiver.h"

namespace tarnview::cli {

// {"packet":1,"syncPosition":13,...} on one line without the newline: frequencyTrack with 17
// significant digits, levelRatio with 9 (both give the exact binary value back) or null when
// not finite, frequencyLabel as a JSON string.
std::string packetTraceLine(const PacketReport& report);

}  // namespace tarnview::cli
