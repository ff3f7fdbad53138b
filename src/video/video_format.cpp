// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/video_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace tarnview {

// Maps file names to formats by their lower-cased extension, formats back to extensions, and frame
// numbers to start times, keeping no state. The path class decides what counts as an extension, so
// a bare ".webm" has none.
std::optional<VideoFormat> videoFormatForName(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".mp4") {
        return VideoFormat::kMp4;
    }
    if (extension == ".webm") {
        return VideoFormat::kWebm;
    }
    if (extension == ".gif") {
        return VideoFormat::kGif;
    }
    return std::nullopt;
}

const char* videoExtension(VideoFormat format) {
    switch (format) {
        case VideoFormat::kMp4:
            return ".mp4";
        case VideoFormat::kWebm:
            return ".webm";
        case VideoFormat::kGif:
            return ".gif";
    }
    return "";
}

std::int64_t frameStartMs(std::int64_t index, double speed) {
    // At speed 7, frames 3 and 4 start at 4196.57 and 5595.43, rounded to 4197 and 5595, so frame
    // 3 lasts 1398 ms.
    return std::llround(static_cast<double>(index) * static_cast<double>(kFramePeriodMs) / speed);
}

}  // namespace tarnview
