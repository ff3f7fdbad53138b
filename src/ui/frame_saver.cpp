// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frame_saver.h"

#include "picture/picture_area.h"

namespace tarnview {

// Keeps a copy of the picture area and its facts when a packet completes a frame and saving is on,
// and writes that copy to a file when writePending is next called.
FrameSaver::FrameSaver() : picture_(kPictureWidth, kPictureHeight, kBlack) {}

void FrameSaver::packetCompleted(const PacketReport& report, const Canvas& pictureArea,
                                 WallClock::time_point now) {
    if (!tally_.add(report, now)) {
        return;
    }
    haveFrame_ = true;
    if (!on_) {
        return;
    }
    // Same size every time: the copy reuses the canvas's pixels.
    picture_ = pictureArea;
    pendingFacts_ = tally_.completed();
    pending_ = true;
}

std::optional<FrameSaver::Outcome> FrameSaver::writePending() {
    if (!pending_) {
        return std::nullopt;
    }
    // Cleared before the write, so a frame that fails to save is reported once and not retried.
    pending_ = false;
    Outcome outcome;
    try {
        outcome.path = saveFramePicture(folder_, picture_, pendingFacts_);
    } catch (const PngWriteError& error) {
        outcome.error = error.what();
    }
    return outcome;
}

}  // namespace tarnview
