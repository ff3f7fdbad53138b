// export: the frames of a recording file as PNG pictures.
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/image_io.h"
#include "cli/output_directory.h"
#include "picture/recording_file.h"

namespace tarnview::cli {

namespace {

struct ExportOptions {
    std::string recording;
    std::string pngDirectory;
};

int runExport(const ExportOptions& options) {
    const RecordingContents contents = readFrameRecords(options.recording);
    if (!contents.frames.empty()) {
        prepareOutputDirectory(options.pngDirectory);
    }
    Canvas frame(kRecordWidth, kRecordHeight, kBlack);
    int number = 0;
    // Every whole record before a fault is still exported.
    for (const RecordedFrame& recorded : contents.frames) {
        for (int row = 0; row < kRecordHeight; ++row) {
            for (int column = 0; column < kRecordWidth; ++column) {
                frame.setPixel(column, row, recorded.pixel(column, row));
            }
        }
        number += 1;
        savePngBlock(numberedPng(options.pngDirectory, "frame", number), frame, 0, 0, kRecordWidth,
                     kRecordHeight);
    }
    if (!contents.ok()) {
        throw CommandError(contents.error +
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
    exporter->add_option("FILE", options->recording, "Recording file (.tv)")->required();
    exporter->add_option("--png", options->pngDirectory, "Directory for frame-0001.png, ...")
        ->required();
    return {exporter, [options] { return runExport(*options); }};
}

}  // namespace tarnview::cli
