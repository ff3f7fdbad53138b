// tarnview-cli: encode pictures into NBTV audio, simulate a channel, decode audio files.
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "cli/commands.h"
#include "input/files/audio_file.h"

namespace {

int run(int argc, char** argv) {
    using namespace tarnview::cli;
    CLI::App app{
        "Narrow-band television sent as audio: encode a picture, simulate a channel, "
        "decode audio to pictures.",
        "tarnview-cli"};
    app.require_subcommand(1);
    // Past a file-size limit the default is death by signal, which would leave a half-written
    // output behind; ignored, the write fails with EFBIG and is reported like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<Command> commands = {addEncodeCommand(app), addSimulateCommand(app),
                                           addDecodeCommand(app), addExportCommand(app)};
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& success) {
        return app.exit(success);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "tarnview-cli: %s\n", error.what());
        return kBadInputStatus;
    }
    try {
        for (const Command& command : commands) {
            if (command.subcommand->parsed()) {
                return command.run();
            }
        }
    } catch (const CommandError& error) {
        std::fprintf(stderr, "tarnview-cli: %s\n", error.what());
    } catch (const tarnview::AudioFileError& error) {
        std::fprintf(stderr, "tarnview-cli: %s\n", error.what());
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "tarnview-cli: %s\n", error.what());
    }
    return kBadInputStatus;
}

}  // namespace

int main(int argc, char** argv) {
    // What the commands do not report themselves (no memory, no thread for the reader) still
    // ends in one line and a failure status instead of std::terminate's abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarnview-cli: %s\n", error.what());
        return 1;
    }
}
