// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of the live-view tests: sends SECONDS of the smooth test picture's transmission (rolled
// sideways a little more each frame) to a station's UDP port on 127.0.0.1 as raw s16le mono
// 8000 Hz, at SPEED times real time.
//
//   signal_sender UDP_PORT SECONDS SPEED
#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "signal_feeder.h"

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: signal_sender UDP_PORT SECONDS SPEED\n");
        return 2;
    }
    try {
        const std::atomic<bool> stop{false};
        std::vector<tarnview::live_test::Clock::time_point> packetEnds;
        tarnview::live_test::feedSignal(
            {std::stoi(argv[1]), std::stod(argv[2]), std::stod(argv[3])}, stop, packetEnds);
        std::printf("%zu packets sent\n", packetEnds.size());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "signal_sender: %s\n", error.what());
        return 1;
    }
    return 0;
}
