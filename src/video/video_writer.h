// SPDX-License-Identifier: GPL-3.0-or-later
// Writes pictures, each shown for its own time, as an MP4 (H.264), WebM (VP9) or GIF file.
// The pictures come one at a time, from a recording or any other list of pictures, so the
// memory it needs does not grow with the video's length.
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

class VideoWriter {
  public:
    // Starts a video of pictures of `size`, each pixel shown as a block of `scale` × `scale`
    // (2 or more, so that MP4 and WebM, whose colour comes in 2 × 2 blocks, lose none of it),
    // in a temporary file beside `path`: nothing has that name until finish(), and a video
    // that is not finished leaves nothing behind. Throws VideoError ("path: reason") for a
    // name that must not be replaced (a FIFO, a device, a directory) or a folder that cannot
    // be written.
    VideoWriter(const std::string& path, VideoFormat format, PictureSize size, int scale);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Appends one picture, size.width × size.height pixels, top row first, shown for
    // `durationMs` (at least 1). Throws VideoError.
    void add(std::span<const Rgb> pixels, std::int64_t durationMs);

    // Ends the video and gives it its name, replacing an older file there in one step; unless
    // `cancelled`, asked after the last write and before the replace, answers true: then
    // nothing is replaced, and false is returned. Throws VideoError, and the older file stays
    // as it was.
    bool finish(const std::function<bool()>& cancelled = {});

    int pictures() const;

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace tarnview
