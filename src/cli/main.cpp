// SPDX-License-Identifier: GPL-3.0-or-later
// tarnview-cli: encode pictures into NBTV audio, simulate a channel, decode audio files, receive
// live without a display.
#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "audio_files/audio_file.h"
#include "cli/commands.h"
#include "cli/standard_output.h"
#include "storage/interruption.h"
#include "version.h"

namespace {

bool verbose = false;

// Qt's warnings (sound server, picture plugins) are for --verbose; the program reports what
// matters in its own one line.
void handleQtMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (verbose) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
}

// Whatever failed after a signal arrived failed because of it: the signal is the news.
int report(const char* text) {
    if (tarnview::interruptionRequested()) {
        std::fprintf(stderr, "tarnview-cli: %s\n", tarnview::interruptionText());
        return tarnview::interruptedExitStatus();
    }
    std::fprintf(stderr, "tarnview-cli: %s\n", text);
    return tarnview::cli::kBadInputStatus;
}

}  // namespace

namespace {

int run(int argc, char** argv) {
    using namespace tarnview::cli;
    CLI::App app{
        "Narrow-band television sent as audio: encode a picture, simulate a channel, "
        "decode audio to pictures, receive live without a display.",
        "tarnview-cli"};
    app.require_subcommand(1);
    app.fallthrough();
    // "tarnview-cli 0.1 (908a749c4e)" from a checkout, as packaging tools and help2man expect.
    std::string version = std::string("tarnview-cli ") + tarnview::kVersion;
    if (*tarnview::kCommit != '\0') {
        version += std::string(" (") + tarnview::kCommit + ")";
    }
    app.set_version_flag("--version", version, "Print the version and exit");
    app.add_flag("--verbose", verbose,
                 "Also print the messages of the libraries used (Qt, the sound server)");
    qInstallMessageHandler(handleQtMessage);
    // Past a file-size limit the default is death by signal, which would leave a half-written
    // output behind; ignored, the write fails with EFBIG and is reported like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader of the trace that goes away would otherwise kill the program in the middle of
    // a picture or a record; ignored, the write fails with EPIPE and is reported.
    std::signal(SIGPIPE, SIG_IGN);
    tarnview::installInterruptionHandlers();
    guardStandardDescriptors();
    const std::vector<Command> commands = {addEncodeCommand(app),  addSimulateCommand(app),
                                           addDecodeCommand(app),  addExportCommand(app),
                                           addReceiveCommand(app), addListSdrCommand(app)};
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& success) {
        const int status = app.exit(success);
        std::cout.flush();
        if (!std::cout) {
            std::fprintf(stderr, "tarnview-cli: standard output: write failed (%s)\n",
                         std::strerror(errno));
            return kBadInputStatus;
        }
        return status;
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
    } catch (const tarnview::Interrupted& interrupted) {
        return report(interrupted.what());
    } catch (const CommandError& error) {
        return report(error.what());
    } catch (const tarnview::AudioFileError& error) {
        return report(error.what());
    } catch (const std::bad_alloc&) {
        return report("out of memory");
    } catch (const std::system_error& error) {
        // A thread that cannot be started, for one: the system ran out of something.
        return report((std::string("out of system resources (") + error.what() + ")").c_str());
    } catch (const std::exception& error) {
        return report(error.what());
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
