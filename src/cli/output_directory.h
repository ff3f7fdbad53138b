// Directories that receive numbered output files.
#pragma once

#include <string>

namespace tarnview::cli {

// Creates the directory (and its parents) when missing. Throws CommandError when it cannot be
// created or the name belongs to something that is not a directory.
void prepareOutputDirectory(const std::string& directory);

// directory/prefix-0001.png for number 1.
std::string numberedPng(const std::string& directory, const char* prefix, int number);

}  // namespace tarnview::cli
