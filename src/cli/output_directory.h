// SPDX-License-Identifier: GPL-3.0-or-later
// Directories that receive numbered output files.
#pragma once

#include <string>
#include <vector>

namespace tarnview::cli {

// A directory for this run's output. It is made (with missing parents) when the run starts, so
// a name that cannot be a directory is reported before any work; every directory made here
// that is still empty when the object goes away is removed again, so a run that wrote nothing
// leaves nothing behind, and the same command can simply be run again.
class OutputDirectory {
  public:
    // Throws CommandError when the directory cannot be made or the name belongs to something
    // that is not a directory.
    explicit OutputDirectory(std::string directory);
    ~OutputDirectory();
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;

    // Refuses a directory that already holds numbered pictures (prefix-NNNN.png) of any of
    // the prefixes: writing over them would mix two runs, and a failing run would already
    // have replaced some. Throws CommandError naming one of them.
    void refuseEarlierPictures(const std::vector<const char*>& prefixes) const;

    const std::string& path() const { return directory_; }

  private:
    std::string directory_;
    std::vector<std::string> made_;  // outermost first
};

}  // namespace tarnview::cli
