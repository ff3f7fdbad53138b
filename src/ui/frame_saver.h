// SPDX-License-Identifier: GPL-3.0-or-later
// Every completed frame as a PNG picture. The picture is taken inside the receiver's block, at
// the packet that completed the frame, and written once the block is done, so the engine never
// waits for a disk.
#pragma once

#include <optional>
#include <string>

#include "core/canvas.h"
#include "engine/receiver.h"
#include "gallery/frame_picture.h"
#include "gallery/frame_tally.h"

namespace tarnview {

class FrameSaver {
  public:
    FrameSaver();  // the one picture copy is allocated here

    void setOn(bool on) { on_ = on; }
    bool on() const { return on_; }
    void setFolder(std::string folder) { folder_ = std::move(folder); }
    const std::string& folder() const { return folder_; }

    // Inside the block, for every packet: counts the frame, and copies the picture area when
    // this packet completed a frame that is to be saved.
    void packetCompleted(const PacketReport& report, const Canvas& pictureArea,
                         WallClock::time_point now);

    struct Outcome {
        std::string path;   // the picture written
        std::string error;  // or why it was not
    };
    // Between blocks: writes the frame taken since the last call, if any.
    std::optional<Outcome> writePending();

    // The last completed frame's facts; nothing before the first.
    const FrameFacts* lastFrame() const { return haveFrame_ ? &tally_.completed() : nullptr; }

  private:
    bool on_ = false;
    std::string folder_;
    FrameTally tally_;
    bool haveFrame_ = false;
    bool pending_ = false;
    Canvas picture_;
    FrameFacts pendingFacts_;
};

}  // namespace tarnview
