// SPDX-License-Identifier: GPL-3.0-or-later
// The kinds of video a recording can be turned into, and when each of its frames is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/constants.h"

namespace tarnview {

enum class VideoFormat {
    kMp4,   // H.264 in MP4
    kWebm,  // VP9 in WebM
    kGif,   // an animated GIF, a palette of its own for each picture
};

// The format a file name asks for by its extension (.mp4, .webm, .gif, in any case); none for
// any other name.
std::optional<VideoFormat> videoFormatForName(const std::string& path);

// What the extension of each format is, for messages and file dialogs.
const char* videoExtension(VideoFormat format);

// How long one received frame is on the air: 32 packets of 2448 samples at 8000 Hz, 9.792 s.
// A recording holds every frame the receiver completed, one after another, so each of its
// records stands for exactly this much time.
inline constexpr std::int64_t kFramePeriodMs =
    std::int64_t{kPacketsPerFrame} * kSamplesPerPacket * 1000 / kSampleRate;
static_assert(std::int64_t{kPacketsPerFrame} * kSamplesPerPacket * 1000 % kSampleRate == 0,
              "a frame lasts a whole number of milliseconds");

// The fastest time-lapse: frames of at least 20 ms (50 a second), which every player and
// browser shows as given (a GIF shorter than 20 ms a picture is slowed down by browsers).
inline constexpr double kMaximumSpeed = 480.0;

// When frame `index` (from 0) of a recording starts in a video played `speed` times faster
// than the reception, in milliseconds. Rounded from the exact time, so that rounding never
// adds up over a long recording.
std::int64_t frameStartMs(std::int64_t index, double speed);

}  // namespace tarnview
