// SPDX-License-Identifier: GPL-3.0-or-later
// Writes pictures, each shown for its own time, as an MP4 (H.264), WebM (VP9) or GIF file. The
// pictures come one at a time, from a recording or any other list of pictures, so the memory it
// needs does not grow with the video's length. The encoders live in the video module, loaded
// the first time a video is opened.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/canvas.h"
#include "video/video_error.h"
#include "video/video_format.h"

namespace tarnview {

struct PictureSize {
    int width = 0;
    int height = 0;
};

class VideoSink {
  public:
    VideoSink() = default;
    virtual ~VideoSink() = default;
    VideoSink(const VideoSink&) = delete;
    VideoSink& operator=(const VideoSink&) = delete;

    // Appends one picture, size.width × size.height pixels, top row first, shown for
    // `durationMs` (at least 1). Throws VideoError.
    virtual void add(std::span<const Rgb> pixels, std::int64_t durationMs) = 0;

    // Ends the video and gives it its name, replacing an older file there in one step; unless
    // `cancelled` (when given), asked after the last write and before the replace, answers
    // true: then nothing is replaced, and false is returned. Throws VideoError, and the older
    // file stays as it was.
    virtual bool finish(const std::function<bool()>& cancelled) = 0;

    virtual int pictures() const = 0;
};

// Starts a video of pictures of `size`, each pixel shown as a block of `scale` × `scale` (2 or
// more, so that MP4 and WebM, whose colour comes in 2 × 2 blocks, lose none of it), in a
// temporary file beside `path`: nothing has that name until finish(), and a video that is not
// finished leaves nothing behind. Throws VideoError ("path: reason") for a name that must not be
// replaced (a FIFO, a device, a directory), a folder that cannot be written, or a video module
// that cannot be loaded.
std::unique_ptr<VideoSink> openVideoWriter(const std::string& path, VideoFormat format,
                                           PictureSize size, int scale);

}  // namespace tarnview
