// SPDX-License-Identifier: GPL-3.0-or-later
// export: the frames of a recording file as PNG pictures or as one video.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/image_io.h"
#include "cli/number_options.h"
#include "cli/output_directory.h"
#include "core/counted.h"
#include "gallery/numbered_pictures.h"
#include "picture/recording_file.h"
#include "storage/interruption.h"
#include "video/recording_video.h"
#include "video/video_error.h"
#include "video/video_format.h"

namespace tarnview::cli {

namespace {

struct ExportOptions {
    std::vector<std::string> given;  // the recordings named; one is taken
    std::string recording;
    std::string pngDirectory;
    std::string video;
    double speed = 1.0;
};

int runVideoExport(const ExportOptions& options) {
    int frames = 0;
    try {
        frames = exportRecordingVideo({.recording = options.recording,
                                       .video = options.video,
                                       .speed = options.speed,
                                       .stop = interruptionRequested,
                                       .progress = {}});
    } catch (const VideoError& error) {
        throw CommandError(error.what());
    }
    // The video decides, not the signal: one that came after the video took its name was too
    // late to stop it, and the video is whole.
    if (frames == 0) {
        std::fprintf(stderr, "tarnview-cli: %s: %s; no video written\n", options.recording.c_str(),
                     interruptionText());
        return interruptedExitStatus();
    }
    return 0;
}

int runExport(const ExportOptions& options) {
    if (!options.video.empty()) {
        return runVideoExport(options);
    }
    RecordingReader reader(options.recording);
    reader.setStopCheck(interruptionRequested);
    RecordedFrame recorded;
    // The first record is read before the directory is touched, so a recording that holds
    // none changes nothing on disk.
    bool have = reader.next(recorded);
    std::optional<OutputDirectory> directory;
    if (have) {
        directory.emplace(options.pngDirectory);
        directory->refuseEarlierPictures({kExportedFramePrefix});
    }
    FrameExporter exporter(options.pngDirectory);
    // One record at a time, so memory does not grow with the recording; every whole record
    // before a fault is still exported.
    for (; have && !interruptionRequested(); have = reader.next(recorded)) {
        exporter.write(recorded);
    }
    const int number = exporter.written();
    if (interruptionRequested()) {
        std::fprintf(stderr, "tarnview-cli: %s: %s; %d whole frames exported\n",
                     options.recording.c_str(), interruptionText(), number);
        return interruptedExitStatus();
    }
    if (!reader.ok()) {
        throw CommandError(reader.error() +
                           (number > 0 ? " (" + std::to_string(number) + " whole frames exported)"
                                       : std::string()));
    }
    return 0;
}

}  // namespace

Command addExportCommand(CLI::App& app) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* exporter =
        app.add_subcommand("export",
                           "Convert each frame record of a .tv recording to a PNG file, or the "
                           "whole recording to one video.");
    // Taken as a list so that a pattern matching several recordings gets a refusal that says
    // so, not the parser's word for an unexpected argument.
    exporter->add_option("FILE", options->given, "Recording file (.tv); one per run")
        ->required()
        ->check(nonEmptyName());
    // Exactly one of the two outputs.
    CLI::Option_group* output =
        exporter->add_option_group("output", "What to make of the recording (give one)");
    output->require_option(1);
    output->add_option("--png", options->pngDirectory, "Directory for frame-0001.png, ...")
        ->check(nonEmptyName());
    CLI::Option* video =
        output
            ->add_option("--video", options->video,
                         "One video of the whole recording: OUT.mp4 (H.264), OUT.webm (VP9) or "
                         "OUT.gif")
            ->check(nonEmptyName());
    // By the shared number rules: a parser of its own took "nan" for a video of no length.
    addDecimalOption(*exporter, "--speed", options->speed, {1.0, kMaximumSpeed, "times"},
                     "With --video: play N times faster than received, for a time-lapse "
                     "(default 1, each frame held 9.792 s)")
        ->needs(video);
    exporter->callback([options] {
        if (options->given.size() > 1) {
            throw CLI::ValidationError(
                "export",
                "takes one recording and " + counted(options->given.size(), "was", "were") +
                    " given ('" + options->given[0] + "', '" + options->given[1] +
                    (options->given.size() > 2 ? "', ...)" : "')") + "; export them one at a time");
        }
        options->recording = options->given.front();
    });
    return {exporter, [options] { return runExport(*options); }};
}

}  // namespace tarnview::cli
