// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the programs that bring large libraries with them (FFmpeg for video, the sound
// server's client for playback) are modules of their own, loaded by the command that needs one:
// every other command starts without mapping those libraries, which on a small computer running
// a station is most of the memory and start-up time they cost.
#pragma once

#include <stdexcept>
#include <string>

namespace tarnview {

class ModuleError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The address of `symbol` in the program's module `name` ("tarnview-video"), loaded on first
// use from the folder the program's own build or installation put it in, never from a folder
// named by the environment. A module stays loaded until the program ends, since what it made
// may outlive the caller. Throws ModuleError with one line: the file and the loader's reason.
void* programModuleSymbol(const std::string& name, const char* symbol);

}  // namespace tarnview
