// SPDX-License-Identifier: GPL-3.0-or-later
// The video module's writer: FFmpeg's encoders and muxers behind VideoSink.
#pragma once

#include <memory>

#include "video/video_sink.h"

namespace tarnview {

class VideoWriter final : public VideoSink {
  public:
    // As openVideoWriter.
    VideoWriter(const std::string& path, VideoFormat format, PictureSize size, int scale);
    ~VideoWriter() override;

    void add(std::span<const Rgb> pixels, std::int64_t durationMs) override;
    bool finish(const std::function<bool()>& cancelled) override;
    int pictures() const override;

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// What the module gives the programs, by this name, with C linkage so it is found by name.
using OpenVideoWriter = VideoSink* (*)(const std::string& path, VideoFormat format,
                                       PictureSize size, int scale);
inline constexpr const char* kVideoModule = "tarnview-video";
inline constexpr const char* kOpenVideoWriterSymbol = "tarnviewOpenVideoWriter";

}  // namespace tarnview
