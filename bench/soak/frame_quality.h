// SPDX-License-Identifier: GPL-3.0-or-later
// PSNR of a completed frame against the picture that was sent, both as the receiver shows it
// and at the best vertical frame alignment: a lost or repeated packet rolls the frame by three
// lines, which the operator fixes with a click, while the decoding itself is still sound.
#pragma once

#include <cstdint>

#include "core/canvas.h"
#include "picture/picture_stage.h"

namespace tarnview {

struct FrameScore {
    double shownDb = 0.0;    // decoded row y against source row y
    double alignedDb = 0.0;  // the best of the 32 packet rolls
    int rollPackets = 0;     // the roll that gave alignedDb: source row (y + 3 roll) mod 96
};

class FrameScorer {
  public:
    explicit FrameScorer(const Canvas& source);

    // Scores the frame the picture area shows when a frame has just completed.
    FrameScore score(const Canvas& pictureArea) const;

    // Sum of squared colour errors of the packet the stage drew last, which sits in frame slot
    // `slot` (rows 3 slot .. 3 slot + 2), against the source rolled by `roll` packets.
    std::int64_t bandSquares(const PictureStage& stage, int slot, int roll) const;

  private:
    Canvas source_;
};

}  // namespace tarnview
