// SPDX-License-Identifier: GPL-3.0-or-later
// Finds the sender's top line from the picture itself: neighbouring lines of a picture resemble
// each other, except where one frame's last line meets the next frame's first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/canvas.h"
#include "core/constants.h"

namespace tarnview {

class FrameAligner {
  public:
    using Line = std::span<const Rgb, kBandColumns>;

    // One drawn packet whose alignment training trusted: its frame slot (framePacket, 1..32)
    // and its three lines. `follows` says the packet drawn just before was trusted too, so the
    // line above this packet's first is that packet's last. Returns how many packets the frame
    // must move up to bring the top line to the top, once a whole frame shows one seam clearly.
    std::optional<std::int32_t> addPacket(std::int32_t framePacket, bool follows, Line first,
                                          Line second, Line third);

    // After a realignment, or a user's click, every slot holds other lines.
    void forget();

    // A packet that training distrusted: the packets drawn just before it may already hold
    // lines of whatever broke in, so what they showed is not counted.
    void discardPending() { pendingCount_ = 0; }

  private:
    struct Observation {
        int slot = 0;
        bool hasSeam = false;
        double seam = 0.0;
        double within = 0.0;  // the two differences inside the packet, summed
    };
    // Packets whose lines count only once this many trusted ones have followed them.
    static constexpr int kLookahead = 3;

    void commit(const Observation& observation);

    struct Slot {
        // Difference between the line above the packet and its first line, and the two
        // differences inside the packet, summed; the newest frames weigh most.
        double seam = 0.0;
        int seams = 0;
        double within = 0.0;
        int withins = 0;
    };

    std::array<Slot, kPacketsPerFrame> slots_{};
    std::array<Rgb, kBandColumns> lastLine_{};
    std::array<Observation, kLookahead> pending_{};
    int pendingCount_ = 0;
};

// Mean absolute luminance difference of two lines, over the 256 columns a frame shows.
double lineDifference(std::span<const Rgb, kBandColumns> a, std::span<const Rgb, kBandColumns> b);

}  // namespace tarnview
