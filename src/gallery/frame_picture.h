// SPDX-License-Identifier: GPL-3.0-or-later
// Received frames as ordinary pictures: the enlarged copy as PNG, named by the UTC time the
// frame was completed, carrying what the receiver knew about it in PNG text fields.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/canvas.h"
#include "gallery/frames_json.h"
#include "gallery/png_file.h"
#include "picture/picture_area.h"

namespace tarnview {

using WallClock = std::chrono::system_clock;

struct FrameFacts {
    WallClock::time_point time;
    double carrierHz = 0.0;
    long double clockCorrection = 0.0L;
    std::string frequencyLabel;  // the offset label the window showed when the frame ended
    double meanAgreement = 0.0;  // training agreement of the frame's packets, percent
};

// The 256 x 192 enlarged copy in the picture area: every picture line twice.
inline constexpr PixelBlock kEnlargedCopy{0, kCopyFirstRow, kCopyColumns, 2 * kBandRows};

// "20261217T121331Z", as file names carry it.
std::string compactUtc(WallClock::time_point time);
// "2026-12-17T12:13:31Z", as text fields and frames.json carry it.
std::string isoUtc(WallClock::time_point time);

// "tarnview-20261217T121331Z", the name of a frame's picture without ".png".
std::string pictureStem(WallClock::time_point time);

// The PNG text fields of a frame: "Creation Time", "Software", "Carrier", "Clock correction",
// "Frequency offset", "Training agreement".
std::vector<PngText> frameText(const FrameFacts& facts);

// Saves the frame as directory/tarnview-<time>.png (-2, -3, ... when taken) and returns the
// path. Throws PngWriteError.
std::string saveFramePicture(const std::string& directory, const Canvas& pictureArea,
                             const FrameFacts& facts);

}  // namespace tarnview
