// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_quality.h"

#include <limits>

#include "picture/decoded_frame.h"

namespace tarnview {

// Compares the decoded picture with its own copy of the source, either for one packet's band or
// for the whole frame at every packet roll.
FrameScorer::FrameScorer(const Canvas& source) : source_(source) {}

std::int64_t FrameScorer::bandSquares(const PictureStage& stage, int slot, int roll) const {
    ColourError error;
    error.addDrawnPacket(source_, stage, slot, roll);
    return error.sumOfSquares();
}

FrameScore FrameScorer::score(const Canvas& pictureArea) const {
    const Canvas decoded = sampleDecodedFrame(pictureArea);
    FrameScore score;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (int roll = 0; roll < kPacketsPerFrame; ++roll) {
        ColourError error;
        error.addFrame(source_, decoded, roll);
        if (roll == 0) {
            score.shownDb = error.psnrDb();
        }
        // Starting from the largest value lets roll 0 count first, and the strict comparison keeps
        // the smaller roll when two give the same error.
        if (error.sumOfSquares() < best) {
            best = error.sumOfSquares();
            score.rollPackets = roll;
            score.alignedDb = error.psnrDb();
        }
    }
    return score;
}

}  // namespace tarnview
