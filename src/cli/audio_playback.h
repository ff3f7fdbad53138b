// Sends a transmission to a sound-server output device: the transmit side of a radio link.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "core/constants.h"

namespace tarnview::cli {

// Writes the next packet into the span; returns false when the transmission is over.
using PacketSource = std::function<bool(std::span<std::int16_t, kSamplesPerPacket>)>;

// Plays 16-bit mono 8000 Hz audio, packet by packet as the device asks for it, on the default
// output or the one whose description or id is deviceName; returns when all was played.
// Throws CommandError when no such device exists or it cannot play.
void playPackets(const PacketSource& source, const std::string& deviceName);

}  // namespace tarnview::cli
