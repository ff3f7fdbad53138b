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
// stop (storage/interruption.h). Throws CommandError when there is no sound server, no
// such device, or playing fails.
void playPackets(const PacketSource& source, const std::string& deviceName);

// The playback module's side of it, found by name with C linkage: the sound server's client
// libraries are mapped only by a command that plays. It throws CommandError, which the program
// catches as its own, and asks `stopRequested` between packets.
void playThroughSoundServer(const PacketSource& source, const std::string& deviceName,
                            const std::function<bool()>& stopRequested);
using PlayPackets = void (*)(const PacketSource& source, const std::string& deviceName,
                             const std::function<bool()>& stopRequested);
inline constexpr const char* kPlaybackModule = "tarnview-playback";
inline constexpr const char* kPlayPacketsSymbol = "tarnviewPlayPackets";

}  // namespace tarnview::cli
