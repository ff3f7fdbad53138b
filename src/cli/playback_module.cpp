// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/audio_playback.h"
#include "cli/commands.h"
#include "storage/interruption.h"
#include "storage/program_module.h"

namespace tarnview::cli {

void playPackets(const PacketSource& source, const std::string& deviceName) {
    PlayPackets play = nullptr;
    try {
        play =
            reinterpret_cast<PlayPackets>(programModuleSymbol(kPlaybackModule, kPlayPacketsSymbol));
    } catch (const ModuleError& error) {
        throw CommandError(std::string("cannot play: ") + error.what());
    }
    // The module holds no copy of the program's signal state: it is asked through this.
    play(source, deviceName, [] { return interruptionRequested(); });
}

}  // namespace tarnview::cli
