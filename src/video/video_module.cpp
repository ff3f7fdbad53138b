// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/program_module.h"
#include "video/video_sink.h"
#include "video/video_writer.h"

namespace tarnview {

// Looks up the writer's entry point in the video module at run time and calls it, turning a
// ModuleError into a VideoError that names the path, and wrapping the raw pointer it returns so
// the caller owns the writer.
std::unique_ptr<VideoSink> openVideoWriter(const std::string& path, VideoFormat format,
                                           PictureSize size, int scale) {
    OpenVideoWriter open = nullptr;
    try {
        open = reinterpret_cast<OpenVideoWriter>(
            programModuleSymbol(kVideoModule, kOpenVideoWriterSymbol));
    } catch (const ModuleError& error) {
        throw VideoError(path + ": no video can be written: " + error.what());
    }
    return std::unique_ptr<VideoSink>(open(path, format, size, scale));
}

}  // namespace tarnview
