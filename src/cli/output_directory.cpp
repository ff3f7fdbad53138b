// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output_directory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/commands.h"
#include "gallery/numbered_pictures.h"

namespace tarnview::cli {

namespace fs = std::filesystem;

// Claims a directory for a run's output and refuses one that cannot take it. The constructor walks
// up from the wanted path to the nearest existing ancestor, then creates the missing levels from
// the outside in and records them in made_. The destructor reads that list backwards and removes
// the levels that are still empty. refuseEarlierPictures works on the directory the constructor
// left in place, so it can run before the first picture is written.
OutputDirectory::OutputDirectory(std::string directory) : directory_(std::move(directory)) {
    std::error_code error;
    const fs::file_status status = fs::status(directory_, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            throw CommandError(directory_ + ": exists and is not a directory");
        }
        return;
    }
    // Only "not found" means the directory can be made; a loop of links or a folder that
    // cannot be searched is reported as it is.
    if (error && error != std::errc::no_such_file_or_directory) {
        // A path that runs through a regular file, such as notes.txt/out, ends here too: its error
        // is "not a directory", not "no such file".
        throw CommandError(directory_ + ": cannot use the directory (" + error.message() + ")");
    }
    std::vector<std::string> missing;
    for (fs::path path = fs::path(directory_).lexically_normal(); !path.empty();
         path = path.parent_path()) {
        if (path.filename().empty()) {
            path = path.parent_path();  // "out/" ends with an empty name
            if (path.empty()) {
                break;
            }
        }
        std::error_code ignored;
        // symlink_status looks at the name itself without following a link, so a link with no
        // target ends the walk as an existing entry.
        if (fs::exists(fs::symlink_status(path, ignored))) {
            break;
        }
        missing.push_back(path.string());
        if (path == path.parent_path()) {
            break;
        }
    }
    // The walk collected a/b/c, a/b, a; create_directory makes one level at a time and needs the
    // parent first.
    std::reverse(missing.begin(), missing.end());
    for (const std::string& path : missing) {
        // A false result without an error means the directory already exists, which is no reason
        // to stop.
        if (!fs::create_directory(path, error) && error) {
            throw CommandError(directory_ + ": cannot create the directory (" + error.message() +
                               ")");
        }
        made_.push_back(path);
    }
}

OutputDirectory::~OutputDirectory() {
    // Innermost first, since a parent is not empty while its child exists; for the same reason the
    // first level that stays ends the loop. The error_code overloads keep exceptions out of the
    // destructor.
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
        std::error_code error;
        if (!fs::is_empty(*made, error) || !fs::remove(*made, error)) {
            break;
        }
    }
}

void OutputDirectory::refuseEarlierPictures(const std::vector<const char*>& prefixes) const {
    std::error_code error;
    for (fs::directory_iterator entry(directory_, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        for (const char* prefix : prefixes) {
            if (isNumberedPng(name, prefix)) {
                throw CommandError(directory_ + ": already holds " + name +
                                   " from an earlier run; choose an empty directory or remove "
                                   "the old pictures");
            }
        }
    }
    // A failed open or increment also ends the loop, so without this check an unreadable directory
    // would pass as one without pictures.
    if (error) {
        throw CommandError(directory_ + ": cannot list the directory (" + error.message() + ")");
    }
}

}  // namespace tarnview::cli
