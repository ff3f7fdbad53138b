// SPDX-License-Identifier: GPL-3.0-or-later
// Sends a transmission over the network as an SDR program sends received audio: raw signed
// 16-bit little-endian mono samples at 8000 Hz in UDP datagrams, paced at real time, so a
// station can be tried without a radio.
#pragma once

#include <string>

#include "cli/audio_playback.h"

namespace tarnview::cli {

// Samples per datagram: 64 ms, 1024 bytes, well inside any network's packet size.
inline constexpr int kUdpTransmissionSamples = 512;

// Sends packet after packet to destination ("PORT", "HOST:PORT" or "[IPV6]:PORT"; the host
// defaults to 127.0.0.1) until the source says the transmission is over or the program is
// asked to stop. Nobody needs to listen. Throws CommandError for a destination that cannot be
// resolved or a send that fails.
void sendPacketsOverUdp(const PacketSource& source, const std::string& destination);

}  // namespace tarnview::cli
