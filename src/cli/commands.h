// SPDX-License-Identifier: GPL-3.0-or-later
// The subcommands of tarnview-cli. Each adds itself to the application and returns what runs
// it once the command line has been parsed.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include "cli/command_error.h"

namespace tarnview::cli {

// Exit status for bad input of any kind: files, option values, damaged recordings.
inline constexpr int kBadInputStatus = 2;

// For options that name a file or directory: an empty name would silently mean "none".
inline CLI::Validator nonEmptyName() {
    return CLI::Validator(
        [](const std::string& value) {
            return value.empty() ? std::string("an empty name is not a file name") : std::string();
        },
        "NAME", "nonEmptyName");
}

struct Command {
    CLI::App* subcommand = nullptr;
    std::function<int()> run;  // the exit status; throws CommandError or AudioFileError
};

Command addEncodeCommand(CLI::App& app);
Command addSimulateCommand(CLI::App& app);
Command addDecodeCommand(CLI::App& app);
Command addExportCommand(CLI::App& app);
Command addReceiveCommand(CLI::App& app);
Command addListSdrCommand(CLI::App& app);

}  // namespace tarnview::cli
