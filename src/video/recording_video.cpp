// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/recording_video.h"

#include <cstdint>
#include <optional>

#include "picture/recording_file.h"
#include "video/video_sink.h"

namespace tarnview {

int exportRecordingVideo(const RecordingVideoRequest& request) {
    const std::optional<VideoFormat> format = videoFormatForName(request.video);
    if (!format) {
        throw VideoError(request.video + ": not a video file name; give it .mp4, .webm or .gif");
    }
    const auto stopped = [&request] { return request.stop && request.stop(); };
    RecordingReader reader(request.recording);
    if (request.stop) {
        reader.setStopCheck(request.stop);
    }
    RecordedFrame recorded;
    // The first record is read before the output is touched: a recording that cannot be read
    // or holds nothing changes nothing on disk.
    if (!reader.next(recorded)) {
        if (stopped()) {
            return 0;
        }
        throw VideoError(reader.error());
    }
    const std::unique_ptr<VideoSink> writer =
        openVideoWriter(request.video, *format, {kRecordWidth, kRecordHeight}, kRecordVideoScale);
    std::int64_t index = 0;
    do {
        writer->add(recorded.pixels,
                    frameStartMs(index + 1, request.speed) - frameStartMs(index, request.speed));
        index += 1;
        if (request.progress) {
            request.progress(static_cast<int>(index));
        }
    } while (!stopped() && reader.next(recorded));
    if (stopped()) {
        return 0;
    }
    // A video of the part before the damage would pass for the whole recording.
    if (!reader.ok()) {
        throw VideoError(reader.error() + "; no video written");
    }
    if (!writer->finish(stopped)) {
        return 0;
    }
    return writer->pictures();
}

}  // namespace tarnview
