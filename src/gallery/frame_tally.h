// SPDX-License-Identifier: GPL-3.0-or-later
// Follows the packet reports and says when a frame is complete, with the facts a saved picture
// of it carries.
#pragma once

#include <array>
#include <cstdint>

#include "core/constants.h"
#include "engine/receiver.h"
#include "gallery/frame_picture.h"

namespace tarnview {

class FrameTally {
  public:
    // True when this report completed a frame; completed() then describes it, with `now` as
    // its time.
    bool add(const PacketReport& report, WallClock::time_point now);
    const FrameFacts& completed() const { return completed_; }

  private:
    // The agreement of the packet drawn last into each of the frame's slots, so the mean
    // covers exactly the packets the picture shows.
    std::array<std::int32_t, kPacketsPerFrame> agreement_{};
    FrameFacts completed_;
};

}  // namespace tarnview
