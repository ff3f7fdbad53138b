// SPDX-License-Identifier: GPL-3.0-or-later
// What the video module shows the programs. Its errors are VideoError, which the programs catch
// as their own: the C++ runtime matches exception types by name across modules.
#include "video/video_writer.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" __attribute__((visibility("default"))) tarnview::VideoSink* tarnviewOpenVideoWriter(
    const std::string& path, tarnview::VideoFormat format, tarnview::PictureSize size, int scale) {
    // Once, before any of the libraries' work: their own messages would come on top of the one
    // line a failure is given.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    static_cast<void>(quiet);
    return new tarnview::VideoWriter(path, format, size, scale);
}
