// export: the frames of a recording file as PNG pictures.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/image_io.h"
#include "cli/output_directory.h"
#include "gallery/numbered_pictures.h"
#include "picture/recording_file.h"
#include "storage/interruption.h"

namespace tarnview::cli {

namespace {

struct ExportOptions {
    std::string recording;
    std::string pngDirectory;
};

int runExport(const ExportOptions& options) {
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
        app.add_subcommand("export", "Convert each frame record of a .tv recording to a PNG file.");
    exporter->add_option("FILE", options->recording, "Recording file (.tv)")
        ->required()
        ->check(nonEmptyName());
    exporter->add_option("--png", options->pngDirectory, "Directory for frame-0001.png, ...")
        ->required()
        ->check(nonEmptyName());
    return {exporter, [options] { return runExport(*options); }};
}

}  // namespace tarnview::cli
