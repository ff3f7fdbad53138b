/*
 * Builds an audio capture for the device named in the options; no error is set.
 */
#include "ui/window/sources.h"

#include "input/capture/audio_capture.h"

namespace tarnview {

SourceChoice makeSampleSource(const WindowOptions& options) {
    SourceChoice choice;
    choice.source = std::make_unique<AudioCapture>(options.device);
    return choice;
}

}  // namespace tarnview
