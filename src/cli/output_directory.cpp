#include "cli/output_directory.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/commands.h"

namespace tarnview::cli {

void prepareOutputDirectory(const std::string& directory) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::exists(directory, error) && !fs::is_directory(directory, error)) {
        throw CommandError(directory + ": exists and is not a directory");
    }
    fs::create_directories(directory, error);
    if (error) {
        throw CommandError(directory + ": cannot create the directory (" + error.message() + ")");
    }
}

std::string numberedPng(const std::string& directory, const char* prefix, int number) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%04d.png", prefix, number);
    return (std::filesystem::path(directory) / name).string();
}

}  // namespace tarnview::cli
