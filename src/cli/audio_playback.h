// SPDX-License-Identifier: GPL-3.0-or-later
// Sends a transmission to a sound-server output device: the transmit side of a radio link.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "core/constants.h"

namespace tarnview::cli {

// Writes the next packet into the span; returns false when the transmission is over.
using PacketSource = std::function<bool(std::span<std::int16_t, kSamplesPerPacket>)>;

// Plays 16-bit mono 8000 Hz audio through the sound server, packet by packet from the calling
// thread, on the default output or the sink whose name or description is deviceName; returns
// when all was played, or at once, with what was queued dropped, when the program is asked to
// stop (input/files/interruption.h). Throws CommandError when there is no sound server, no
// such device, or playing fails.
void playPackets(const PacketSource& source, const std::string& deviceName);

}  // namespace tarnview::cli
