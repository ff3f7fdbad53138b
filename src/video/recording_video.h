// SPDX-License-Identifier: GPL-3.0-or-later
// A recording file (.tv) as a video: what `tarnview-cli export --video` and the window's
// File > Export recording to video… both run.
#pragma once

#include <functional>
#include <string>

namespace tarnview {

// How much larger than a record (256 × 192, the 128 × 96 picture already doubled) the video
// is: 512 × 384, four video pixels to a picture pixel, big enough to watch and a whole number
// of colour blocks per pixel.
inline constexpr int kRecordVideoScale = 2;

struct RecordingVideoRequest {
    std::string recording;
    std::string video;   // .mp4, .webm or .gif
    double speed = 1.0;  // 1 for real time, more for a time-lapse, up to kMaximumSpeed
    // Asked between records; once it answers true the export ends and writes nothing.
    std::function<bool()> stop;
    // Told after each frame how many are in the video so far.
    std::function<void(int frames)> progress;
};

// Writes the video and returns how many frames it holds. A name without a video extension, a
// recording that cannot be read, holds no record or is damaged anywhere, and an output that
// cannot be written throw VideoError with one line, and leave no file behind and any older
// file of that name as it was. A stop returns 0, also writing nothing; a stop asked for after
// the video took its name is too late, and the video's frames are returned.
int exportRecordingVideo(const RecordingVideoRequest& request);

}  // namespace tarnview
