// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of the live-view tests: a transmission sent to a station over UDP at a steady pace, each
// packet's sending time kept, so that a viewer's update can be set against the audio it shows.
#pragma once

#include <atomic>
#include <chrono>
#include <vector>

namespace tarnview::live_test {

using Clock = std::chrono::steady_clock;

struct FeedPlan {
    int port = 0;         // the station's UDP port on 127.0.0.1, raw s16le mono 8000 Hz
    double seconds = 30;  // of signal
    double speed = 1;     // times real time
};

// Sends the smooth test picture's transmission, rolled sideways a little more each frame, as
// many whole packets as fit in the plan's
// seconds, as datagrams of 20 ms (the last of a packet shorter). Returns when all is sent
// or `stop` is set; the time each whole packet's last datagram left is appended to `packetEnds`
// (written by this thread only; read it after the call).
void feedSignal(const FeedPlan& plan, const std::atomic<bool>& stop,
                std::vector<Clock::time_point>& packetEnds);

}  // namespace tarnview::live_test
